# Writes the bytes of IN as a C++ char array named NAME into OUT, so that a
# catalogue source is compiled into the program exactly as the file holds it.
# cmake -DIN=file -DOUT=file.inc -DNAME=kName -P embed.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" length)
math(EXPR bytes "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){24})" "\\1\n" body "${body}")
file(WRITE ${OUT}.new "// Generated from ${NAME}'s source file (${bytes} bytes); do not edit.\nconstexpr char ${NAME}[] = {\n${body}\n};\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
