# sigusr1_rows(OUT TABLE COLUMNS [CONDITION...]): release/rows for CMake. OUT
# is a list of the rows, each one's columns joined by "|".
function(sigusr1_rows out table columns)
	execute_process(COMMAND sh ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/rows ${table} ${columns} ${ARGN}
		OUTPUT_VARIABLE rows COMMAND_ERROR_IS_FATAL ANY)
	string(REGEX REPLACE "\n$" "" rows "${rows}")
	string(REPLACE "\t" "|" rows "${rows}")
	string(REPLACE "\n" ";" rows "${rows}")
	set(${out} "${rows}" PARENT_SCOPE)
endfunction()
