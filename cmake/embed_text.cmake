# Writes a C++ source that defines one zero-terminated character array
# holding a text file's bytes, so a program kept in a file of its own (the
# reader movie's ActionScript) is compiled into a library as it stands.
#
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DSYMBOL=<name>
#         [-DHEADER=<include path>] -P embed_text.cmake
#
# The bytes are written as numbers, so nothing in the text can end the
# array early, and the output depends on the input alone.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Sixteen bytes a line (the regular expressions of CMake have no counts).
string(REPEAT "'[^']*'," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n  " bytes "${bytes}")
get_filename_component(input_name "${INPUT}" NAME)
set(text "// Generated from ${input_name} at build time; edit that file, not this one.\n")
if(HEADER)
  string(APPEND text "#include \"${HEADER}\"\n")
endif()
string(APPEND text "\nnamespace ${NAMESPACE} {\n\nextern const char ${SYMBOL}[];\nconst char ${SYMBOL}[] = {\n  ${bytes}0};\n\n}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}" "${text}")
