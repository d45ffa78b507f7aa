# Starts (ACTION=start) or ends (ACTION=stop) one Wine session for a test run:
# cmake -DACTION=start -DWINE=<wine> -DWINESERVER=<wineserver> -P wine_session.cmake
# Test processes that start together in a session not yet booted, or while its
# server is ending and restarting, can hang once they have finished; so the
# session is booted first, alone, and its server kept until the run ends.
if(ACTION STREQUAL "start")
  # Fails harmlessly when a server is running already.
  # Files, not pipes: the server stays behind, holding what it was given.
  execute_process(COMMAND ${WINESERVER} -p INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEDEBUG=-all ${WINE} wineboot INPUT_FILE /dev/null
                  OUTPUT_FILE /dev/null ERROR_FILE /dev/null RESULT_VARIABLE rc TIMEOUT 120)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wineboot failed: ${rc}")
  endif()
else()
  execute_process(COMMAND ${WINESERVER} -k INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
endif()
