cmake_minimum_required(VERSION 3.25)
# The program's translations at build time, run with "cmake -P".
#
# MODE=release: collects the texts of the sources (lupdate, into a copy of the translation file
#   in the build tree) and compiles the copy (lrelease) into QM. Fails when a text has no
#   finished translation: a text added to the sources, or one left unfinished in the file.
#   Needs LUPDATE, LRELEASE, TS (the translation file), WORK (its copy), SOURCES (the folder
#   lupdate reads), QM.
# MODE=table: writes the finished translations of the context "Catalogue" in TS as C++ table
#   rows {"source", "translation"}, for programs without Qt. Needs TS, OUT.

function(vidmarn_unescape_xml var)
    set(text "${${var}}")
    string(REPLACE "&lt;" "<" text "${text}")
    string(REPLACE "&gt;" ">" text "${text}")
    string(REPLACE "&quot;" "\"" text "${text}")
    string(REPLACE "&apos;" "'" text "${text}")
    string(REPLACE "&amp;" "&" text "${text}")
    set(${var} "${text}" PARENT_SCOPE)
endfunction()

function(vidmarn_cxx_literal var)
    set(text "${${var}}")
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    set(${var} "\"${text}\"" PARENT_SCOPE)
endfunction()

# The text between `open` and `close` at or after `from` in `text`: into `var`, and the index
# after `close` into `next` (-1 when there is none).
function(vidmarn_between text open close from var next)
    string(SUBSTRING "${text}" ${from} -1 rest)
    string(FIND "${rest}" "${open}" start)
    if(start EQUAL -1)
        set(${next} -1 PARENT_SCOPE)
        return()
    endif()
    string(LENGTH "${open}" openLength)
    math(EXPR start "${start} + ${openLength}")
    string(SUBSTRING "${rest}" ${start} -1 rest)
    string(FIND "${rest}" "${close}" length)
    string(SUBSTRING "${rest}" 0 ${length} inner)
    string(LENGTH "${close}" closeLength)
    math(EXPR after "${from} + ${start} + ${length} + ${closeLength}")
    set(${var} "${inner}" PARENT_SCOPE)
    set(${next} ${after} PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "release")
    file(COPY_FILE "${TS}" "${WORK}")
    execute_process(COMMAND "${LUPDATE}" -silent -no-obsolete -locations none
                            -source-language zh_CN -target-language en -extensions cpp,h
                            "${SOURCES}" -ts "${WORK}"
                    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
        message(FATAL_ERROR "lupdate failed:\n${out}")
    endif()
    execute_process(COMMAND "${LRELEASE}" "${WORK}" -qm "${QM}"
                    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
        message(FATAL_ERROR "lrelease failed:\n${out}")
    endif()
    string(REGEX MATCH "([0-9]+) unfinished" unfinished "${out}")
    string(REGEX MATCH "Ignored ([0-9]+) untranslated" untranslated "${out}")
    if((unfinished AND NOT unfinished MATCHES "^0 ") OR untranslated)
        file(REMOVE "${QM}")
        message(FATAL_ERROR "Texts without a finished English translation:\n${out}\n"
                "Collect them into ${TS} with the target vidmarn_update_translations, translate "
                "them and remove their type=\"unfinished\" marks.")
    endif()
elseif(MODE STREQUAL "table")
    file(READ "${TS}" ts)
    string(FIND "${ts}" "<name>Catalogue</name>" at)
    set(rows "// Generated from ${TS}: the English of the catalogue's texts.\n")
    if(NOT at EQUAL -1)
        string(SUBSTRING "${ts}" ${at} -1 context)
        string(FIND "${context}" "</context>" end)
        string(SUBSTRING "${context}" 0 ${end} context)
        set(from 0)
        while(TRUE)
            vidmarn_between("${context}" "<message>" "</message>" ${from} message from)
            if(from EQUAL -1)
                break()
            endif()
            vidmarn_between("${message}" "<source>" "</source>" 0 source found)
            string(REGEX MATCH "<translation>([^<]*)</translation>" finished "${message}")
            if(found EQUAL -1 OR NOT finished)
                continue()
            endif()
            set(translation "${CMAKE_MATCH_1}")
            vidmarn_unescape_xml(source)
            vidmarn_unescape_xml(translation)
            vidmarn_cxx_literal(source)
            vidmarn_cxx_literal(translation)
            string(APPEND rows "{${source}, ${translation}},\n")
        endwhile()
    endif()
    file(WRITE "${OUT}.new" "${rows}")
    file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
    file(REMOVE "${OUT}.new")
else()
    message(FATAL_ERROR "MODE must be release or table")
endif()
