# Fails unless the shared library's dynamic symbol table defines exactly the exports.
set(expected
  AllNetworkStatus BrcmDiscovery BrcmGetParam BrcmGetStaInfo BrcmNetworkStatus CheckTestS
  GetLocalDevInfo GetPLCType GetRmtDevDescription GetRmtDevInfo HandleLock HandleRelease
  SetLocalDevNetworkName SetLocalAllDevNetworkName CheckNwkName MatchNwkName SetHfidExceptLocal
  AddRmtDev MatchAddDevDak GetNewAddDevMac CheckAddDevKey CheckRmtDevKey AlterRmtDevNameAndPwd
  ResetLocalDev ResetDevDefault ResetExceptLocal
  GetLocalPIB GetLocalPIBFromMac WriteLocalPIB
  GetQosData GetQosDataAndPIB SetQosData SetQosDataFromPIB SetQosDataFromPara UpGradeLocalDev
  GetStandbyMode SetLocalStandbyMod GetLocalProduct setNwkFormPIB
  BrcmSetParam BrcmGetAvlnHfid BrcmSetAvlnHfid BrcmSetAllAvlnHfid BrcmLocalReset BrcmAllReset
  BrcmRestart BrcmGetQos BrcmSetQos BrcmUpgrade BrcmAddRmtDev BrcmMatchAddDevDak
  GetLastOutcomes WaitLocalDevBack GetPLCTypeFirstAnswer GetLastStationCount
  GetLinkMap)
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(found)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-f]* *[A-Za-z] " "" name "${line}")
  list(APPEND found ${name})
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported: ${found}\nexpected: ${expected}")
endif()
