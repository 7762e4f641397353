# cmake -DDIR=npm -DFILES="namlst.js;namlst.wasm;..." -P NodePackage.cmake
#
# Lays out the Node package's folder DIR, which npm pack packs: each of FILES copied in, readable
# by all whatever the builder's umask, namlst.js (the package's bin) executable too. npm pack keeps
# the files' modes, and dates and owns every entry alike.
foreach(f IN LISTS FILES)
  get_filename_component(name ${f} NAME)
  set(mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  if(name STREQUAL "namlst.js")
    list(APPEND mode OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
  endif()
  file(COPY_FILE ${f} ${DIR}/${name} ONLY_IF_DIFFERENT)
  file(CHMOD ${DIR}/${name} PERMISSIONS ${mode})
endforeach()
