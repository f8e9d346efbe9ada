# vek_public_headers(<target> <folder>...)
# Gives <target>, and whatever links it, the headers of the source folders it
# owns (paths from the source root, such as nodes/mfnr) under their full
# names ("nodes/mfnr/crop_merge.h"), and no other folder: each folder is
# linked into an include root of the target's own in the build tree. A file
# can therefore include another component's header only when its target
# links that component.
function(vek_public_headers target)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  foreach(folder IN LISTS ARGN)
    set(link ${root}/${folder})
    if(NOT IS_SYMLINK ${link})
      get_filename_component(parent ${link} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
