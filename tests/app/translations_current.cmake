# Runs lupdate as the update_translations target does, but on a copy of the .ts, and fails
# when the copy comes out different: a tr() text was added or changed in the code (or the
# .ts was edited by hand) without  cmake --build build --target update_translations.
#   cmake -DLUPDATE=lupdate -DTS_FILE=x.ts -DSOURCES=a.cpp|b.cpp -DOPTIONS=-no-obsolete
#         -DWORK_DIR=dir -P translations_current.cmake
foreach(var LUPDATE TS_FILE SOURCES WORK_DIR)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "translations_current.cmake needs -D${var}=...")
    endif()
endforeach()
string(REPLACE "|" ";" sources "${SOURCES}")
string(REPLACE "|" ";" options "${OPTIONS}")

# The copy keeps the file's name, from which lupdate takes the target language.
get_filename_component(name "${TS_FILE}" NAME)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(copy "${WORK_DIR}/${name}")
file(COPY_FILE "${TS_FILE}" "${copy}")

execute_process(COMMAND "${LUPDATE}" ${sources} ${options} -ts "${copy}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "lupdate failed (status ${status})")
endif()

file(READ "${TS_FILE}" committed)
file(READ "${copy}" updated)
if(NOT committed STREQUAL updated)
    find_program(DIFF diff)
    if(DIFF)
        execute_process(COMMAND "${DIFF}" -u "${TS_FILE}" "${copy}")
    endif()
    message(FATAL_ERROR "${TS_FILE} is not current: lupdate adds or changes the entries "
        "above. Run  cmake --build build --target update_translations  and translate "
        "the new entries (those marked unfinished).")
endif()
