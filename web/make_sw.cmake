# Writes SITE/sw.js from TEMPLATE: the list of the site's files and a version
# that is the digest of their contents, so that every change makes a new cache.
file(GLOB files RELATIVE ${SITE} ${SITE}/*)
list(REMOVE_ITEM files sw.js)
list(SORT files)
set(digests "")
set(quoted "")
set(later "")
foreach(name IN LISTS files)
  file(SHA256 ${SITE}/${name} digest)
  string(APPEND digests "${name}:${digest}\n")
  # The module with the readers is not part of the first load: kept once the
  # page is in use.
  if(name MATCHES "^vostrel-readers\\.")
    list(APPEND later "'${name}'")
  else()
    list(APPEND quoted "'${name}'")
  endif()
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING ${version} 0 16 VERSION)
list(JOIN quoted ", " FILES)
list(JOIN later ", " LATER)
configure_file(${TEMPLATE} ${SITE}/sw.js @ONLY)
