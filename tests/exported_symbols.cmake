# Compares the module's defined dynamic symbols with the host interface.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(found "")
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
        set(sym "${CMAKE_MATCH_1}")
        # Linker-made markers, not part of the code.
        if(NOT sym MATCHES "^(_init|_fini|__bss_start|_edata|_end|__bss_start__|__bss_end__|_bss_end__|__end__)$")
            list(APPEND found "${sym}")
        endif()
    endif()
endforeach()
list(SORT found)
set(expected AddListOnceReadVar AddListReadVar AddListWriteVar ComCommunication DataCom
    FlashLocalRegister GetRegisterData PLCAddressChangeIntef QueryFinishFlag ReCreatReadVarList
    RegistCallBackFuncIntf SetComInfo SetRegisterData _ZN12Kestrovan_K7C1Ev _ZN12Kestrovan_K7C2Ev)
list(SORT expected)
if(NOT found STREQUAL expected)
    message(FATAL_ERROR "exported symbols differ\n found:    ${found}\n expected: ${expected}")
endif()
