// Build text and the version banner of the controller.
#ifndef KVPM_VER_H
#define KVPM_VER_H

// "[build id-date-time]", made on the first call.
const char* KVPM_BuildText();
// Writes the version banner to the log and the trace.
void KVPM_TraceVersion();

#endif
