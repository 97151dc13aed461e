# Fails when a .po of zr4620d-cli is behind its sources: xgettext finds a message the .po
# lacks, or the .po keeps one the sources no longer have, or an entry is untranslated or
# fuzzy. The fix:  cmake --build build --target update_cli_po  and translate what it marks.
#   cmake -DXGETTEXT=... -DMSGMERGE=... -DMSGATTRIB=... -DPO_FILES=a.po|b.po
#         -DSOURCES=a.cpp|b.cpp -DOPTIONS=... -DSOURCE_DIR=... -DWORK_DIR=... -P cli_po_current.cmake
foreach(var XGETTEXT MSGMERGE MSGATTRIB PO_FILES SOURCES OPTIONS SOURCE_DIR WORK_DIR)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "cli_po_current.cmake needs -D${var}=...")
    endif()
endforeach()
string(REPLACE "|" ";" po_files "${PO_FILES}")
string(REPLACE "|" ";" sources "${SOURCES}")
string(REPLACE "|" ";" options "${OPTIONS}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(pot "${WORK_DIR}/zr4620d-cli.pot")
execute_process(COMMAND "${XGETTEXT}" ${options} -o "${pot}" ${sources}
    WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "xgettext failed (status ${status}): ${errors}")
endif()

set(behind "")
foreach(po ${po_files})
    get_filename_component(name "${po}" NAME)
    set(merged "${WORK_DIR}/${name}")
    # No fuzzy matching: a message new in the sources shows as untranslated, not as a guess.
    execute_process(COMMAND "${MSGMERGE}" --quiet --no-fuzzy-matching -o "${merged}" "${po}" "${pot}"
        RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "msgmerge ${po} failed (status ${status}): ${errors}")
    endif()
    foreach(kind untranslated only-fuzzy only-obsolete)
        execute_process(COMMAND "${MSGATTRIB}" --${kind} --no-wrap "${merged}"
            OUTPUT_VARIABLE entries RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "msgattrib --${kind} ${merged} failed (status ${status})")
        endif()
        # msgattrib prints the header entry only when there are entries to show.
        if(entries MATCHES "\nmsgid \"[^\"]")
            string(REPLACE "only-" "" what "${kind}")
            message("${name}: ${what} entries:\n${entries}")
            string(APPEND behind " ${name}(${what})")
        endif()
    endforeach()
endforeach()
if(behind)
    message(FATAL_ERROR "not current:${behind}. Run  cmake --build build --target update_cli_po  "
        "and translate the entries above (remove fuzzy marks once checked).")
endif()
