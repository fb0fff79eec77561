// The control surface as text: one command line in, one reply line out.
//
//   ping | reset | set NAME VALUE
//   incoming NUMBER NAME ADDRESS            -> ok LINE
//   answer|busy|reject|hangup LINE          (the far side)
//   regreply ID CODE [COUNT [ADDRESS]]
//   text KIND LINE MESSAGE | levels IN OUT | encstate LINE REMOTE LOCAL
//   encmethods LIST | event TYPE
//   force FUNCTION RESULT [TIMES] | unforce FUNCTION
//   journal -> ok COUNT | journal INDEX -> ok ENTRY | journal clear
//
// Words are separated by blanks; a word in double quotes may hold blanks, and
// \" and \\ stand for themselves. Replies are "ok[ VALUE]" or "err TEXT".
// Journal entries read this way always hide passwords.
#ifndef KVPH_COMMAND_H
#define KVPH_COMMAND_H

#include <string>

std::string kvph_run_command(const std::string& line);

#endif
