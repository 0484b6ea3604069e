# orvik_add_manifest(target): the agent's manifest in a Windows program, which asks for paths
# past 260 characters and UTF-8 as the process's code page. MSVC's linker embeds a listed
# .manifest itself; mingw-w64 takes it as a resource through an .rc file.
function(orvik_add_manifest target)
  if(MSVC)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/app/orvik.manifest)
  elseif(MINGW)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/app/orvik.rc)
  endif()
endfunction()
