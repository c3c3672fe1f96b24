# Makes the folder the shared catalogs live in, as the program expects it:
# group users, group-writable and set-group-id (2775), so that every member
# of users can create and open shared catalogs; nothing world-writable.
# Runs inside the install (also alone with cmake -P). The folder is
# <root>/Velmora Shared below DESTDIR; <root> is VELMORA_SHARED_ROOT (the
# variable, else the environment's, which the program reads as well), else
# /var/lib. Only root can give the folder its group: without root the folder
# is made where that is allowed (a staging DESTDIR), and the command to run
# as root is printed; the install never fails for it.
if(NOT VELMORA_SHARED_ROOT)
  set(VELMORA_SHARED_ROOT "$ENV{VELMORA_SHARED_ROOT}")
endif()
if(NOT VELMORA_SHARED_ROOT)
  set(VELMORA_SHARED_ROOT /var/lib)
endif()
string(REGEX REPLACE "/+$" "" VELMORA_SHARED_ROOT "${VELMORA_SHARED_ROOT}")
set(shared "${VELMORA_SHARED_ROOT}/Velmora Shared")
set(folder "$ENV{DESTDIR}${shared}")
set(command "install -d -g users -m 2775 '${shared}'")
set(advice "Shared catalogs need the folder ${shared} with the group users and the rights 2775; as root run:\n  ${command}")

if(IS_SYMLINK "${folder}" OR (EXISTS "${folder}" AND NOT IS_DIRECTORY "${folder}"))
  message(WARNING "${folder} is not a folder and is left as it is. ${advice}")
  return()
endif()

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(made FALSE)
if(NOT IS_DIRECTORY "${folder}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}" RESULT_VARIABLE failed
    OUTPUT_QUIET ERROR_QUIET)
  if(failed OR NOT IS_DIRECTORY "${folder}")
    message(NOTICE "The shared folder ${folder} could not be made. ${advice}")
    return()
  endif()
  set(made TRUE)
endif()

# A folder that is set up already (group-writable and set-group-id) keeps
# the group and rights its administrator gave it.
execute_process(COMMAND stat -c %a "${folder}" OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT made AND mode MATCHES "^[2367][0-7]7[0145]$")
  message(STATUS "Shared folder: ${folder} (mode ${mode}, kept)")
  return()
endif()

set(grouped FALSE)
if(uid STREQUAL "0")
  execute_process(COMMAND getent group users OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE nousers)
  if(nousers)
    message(NOTICE "There is no group users: ${folder} keeps its group, which gets the rights.")
  else()
    execute_process(COMMAND chgrp users "${folder}" RESULT_VARIABLE failed)
    if(failed)
      message(NOTICE "The group of ${folder} could not be set. ${advice}")
    else()
      set(grouped TRUE)
    endif()
  endif()
endif()
# After the group: a change of group may clear the set-group-id bit.
file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_WRITE GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE SETGID)
if(grouped)
  message(STATUS "Shared folder: ${folder} (group users, mode 2775)")
elseif(NOT uid STREQUAL "0")
  message(NOTICE "Made ${folder} (mode 2775) without root: its group is not users. ${advice}")
endif()
