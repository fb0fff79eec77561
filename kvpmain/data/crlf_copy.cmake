# cmake -DSRC=file -DDST=file -P crlf_copy.cmake
# Copies a store file with CRLF line ends: the store writes its files in text mode on
# Windows, so the installed files already have the layout of a saved tree.
file(READ "${SRC}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${DST}" "${text}")
