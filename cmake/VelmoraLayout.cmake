# Where the Linux build installs its files, and its version.
#
# The version is written once, in the first entry of debian/changelog; the
# launcher's --version, the manual page and the AppStream metainfo take it
# from here.
#
#   bin/velmora                  a small launcher (answers --help, --version)
#   libexec/velmora/velmora      the program itself
#   share/velmora/VELMORA.HLP    the help document
#
# The program looks for its help document next to itself first, as in the
# build tree and on Windows, and then in the data folder, found relative to
# the program so that an installed tree still works after a move.
include(GNUInstallDirs)

file(STRINGS ${CMAKE_SOURCE_DIR}/debian/changelog velmora_changelog_top LIMIT_COUNT 1)
if(NOT velmora_changelog_top MATCHES "^velmora \\(([0-9][^)-]*)[^)]*\\)")
    message(FATAL_ERROR "debian/changelog does not start with a velmora (VERSION) entry")
endif()
set(VELMORA_VERSION ${CMAKE_MATCH_1})

set(VELMORA_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/velmora)
set(VELMORA_DATA_DIR ${CMAKE_INSTALL_DATADIR}/velmora)
# Relative paths between the installed folders, measured under a dummy root.
file(RELATIVE_PATH VELMORA_DATA_FROM_PROGRAM /root/${VELMORA_PROGRAM_DIR} /root/${VELMORA_DATA_DIR})
file(RELATIVE_PATH VELMORA_PROGRAM_FROM_BIN /root/${CMAKE_INSTALL_BINDIR} /root/${VELMORA_PROGRAM_DIR})
set(VELMORA_FULL_DATA_DIR ${CMAKE_INSTALL_FULL_DATADIR}/velmora)
set(VELMORA_FULL_PROGRAM_DIR ${CMAKE_INSTALL_FULL_LIBEXECDIR}/velmora)

# The release date, from the same changelog entry's trailer line
# (" -- Name <address>  Fri, 18 Dec 2026 13:30:00 +0000").
file(STRINGS ${CMAKE_SOURCE_DIR}/debian/changelog velmora_changelog_trailers REGEX "^ -- ")
list(GET velmora_changelog_trailers 0 velmora_changelog_trailer)
if(NOT velmora_changelog_trailer MATCHES ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "debian/changelog: no date in \"${velmora_changelog_trailer}\"")
endif()
set(velmora_day ${CMAKE_MATCH_1})
set(velmora_year ${CMAKE_MATCH_3})
set(velmora_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(velmora_month_names January February March April May June July August September
    October November December)
list(FIND velmora_months ${CMAKE_MATCH_2} velmora_month)
list(GET velmora_month_names ${velmora_month} velmora_month_name)
math(EXPR velmora_month "${velmora_month} + 1")
if(velmora_month LESS 10)
    set(velmora_month 0${velmora_month})
endif()
if(velmora_day LESS 10)
    set(velmora_day 0${velmora_day})
endif()
set(VELMORA_RELEASE_DATE ${velmora_year}-${velmora_month}-${velmora_day})
set(VELMORA_RELEASE_MONTH "${velmora_month_name} ${velmora_year}")

set(VELMORA_HOMEPAGE "https://velmora.example.org" CACHE STRING
    "The project's web address, named in the AppStream metainfo")
