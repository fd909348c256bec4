# The schema check of velkor-clean's JSON documents, for the Windows trees and the host tree.
# velkor_add_record_check(FIXTURE): the folder VELKOR_RECORD_DIR emptied before the tests of
# FIXTURE and every document in it held to docs/velkor-clean-record.schema.json after them.
set(VELKOR_RECORD_DIR ${CMAKE_BINARY_DIR}/records)
function(velkor_add_record_check fixture)
    find_program(VELKOR_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
    add_test(NAME records.clear COMMAND ${CMAKE_COMMAND} -E rm -rf ${VELKOR_RECORD_DIR})
    add_test(NAME records.make COMMAND ${CMAKE_COMMAND} -E make_directory ${VELKOR_RECORD_DIR})
    add_test(NAME records.schema COMMAND ${VELKOR_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/check-records.py
        ${CMAKE_SOURCE_DIR}/docs/velkor-clean-record.schema.json ${VELKOR_RECORD_DIR})
    set_tests_properties(records.clear records.make PROPERTIES FIXTURES_SETUP ${fixture})
    set_tests_properties(records.make PROPERTIES DEPENDS records.clear)
    set_tests_properties(records.schema PROPERTIES FIXTURES_CLEANUP ${fixture})
endfunction()

