# Writes a C++ source that holds a file's bytes as a zero-terminated char
# array (a string literal), at build time:
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=kName -P EmbedFile.cmake
# Every byte is written as a \xNN escape, so the array is the file's bytes on any
# host and target, whatever their byte order or character set; a file that
# holds a zero byte is refused, as it would end the text early.
foreach(variable INPUT OUTPUT SYMBOL)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "EmbedFile.cmake needs -D${variable}=...")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# Sixteen bytes a line, each as \xNN, a line a piece of the literal.
string(REPEAT "[0-9a-f]" 32 line)
string(REGEX REPLACE "(${line})" "\\1\"\n\"" lines "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" bytes "${lines}")
if(bytes MATCHES "\\\\x00")
  message(FATAL_ERROR "${INPUT} holds a zero byte; it cannot be embedded as text")
endif()

get_filename_component(name "${INPUT}" NAME)
set(text "// Generated from ${name} at build time; edit that file, not this one.\n")
string(APPEND text "// ${size} bytes and a terminating zero.\n")
string(APPEND text "extern const char ${SYMBOL}[];\n")
string(APPEND text "const char ${SYMBOL}[] =\n\"${bytes}\";\n")
file(WRITE "${OUTPUT}" "${text}")
