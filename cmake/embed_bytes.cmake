# Writes a file's bytes as a C++ array, for data the program carries inside itself.
#   cmake -DINPUT=in.mo -DOUTPUT=out.cpp -DHEADER=cli/output/x.h -DNAME=kArray -P embed_bytes.cmake
# defines  const unsigned char NAME[]  and  const std::size_t NAMESize.
foreach(var INPUT OUTPUT HEADER NAME)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "embed_bytes.cmake needs -D${var}=...")
    endif()
endforeach()
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Lines of a readable length: 16 bytes each.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
    "// Made by cmake/embed_bytes.cmake from ${INPUT}; do not edit.\n"
    "#include \"${HEADER}\"\n\n"
    "extern const unsigned char ${NAME}[] = {\n    ${bytes}\n};\n"
    "extern const std::size_t ${NAME}Size = ${size};\n")
# Unchanged bytes leave the file, and what is built from it, alone.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
