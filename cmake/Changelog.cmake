# Changelog.cmake: the Debian changelog and the AppStream release notes, made from CHANGELOG.md.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Reads CHANGELOG.md, the one record of what each release changed, and makes
# from it what the packages carry:
#
#   ZEPH_RELEASE_DATE_ISO       the newest release's date (YYYY-MM-DD), for the
#                               AppStream release and the man pages
#   ZEPH_RELEASE_DATE_RFC2822   the same in the Debian changelog's form
#   ZEPH_DEBIAN_CHANGELOG       the Debian changelog: one entry per release,
#                               versioned for this Debian release
#   ZEPH_APPSTREAM_RELEASES     the AppStream <release> elements with notes
#
# zeph_read_changelog(PACKAGE_REVISION CODENAME MAINTAINER) sets them in the
# caller's scope. A release heading is "## VERSION (YYYY-MM-DD)"; its items
# start with "- " and continue on lines indented by two spaces. The newest
# release must be the project's version, so one version is everywhere.

# Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
function(zeph_days_from_civil year month day out)
    if(month LESS_EQUAL 2)
        math(EXPR year "${year} - 1")
    endif()
    math(EXPR era "${year} / 400")
    math(EXPR yoe "${year} - ${era} * 400")
    if(month GREATER 2)
        math(EXPR mp "${month} - 3")
    else()
        math(EXPR mp "${month} + 9")
    endif()
    math(EXPR doy "(153 * ${mp} + 2) / 5 + ${day} - 1")
    math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
    math(EXPR days "${era} * 146097 + ${doe} - 719468")
    set(${out} ${days} PARENT_SCOPE)
endfunction()

# An item's text with the XML specials escaped, for AppStream.
function(zeph_xml_escape text out)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(zeph_read_changelog revision codename maintainer)
    set(source "${CMAKE_SOURCE_DIR}/CHANGELOG.md")
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
    file(READ "${source}" text)
    if(text MATCHES "[][;]")
        message(FATAL_ERROR "CHANGELOG.md: no semicolons or square brackets, please (CMake reads them as list syntax)")
    endif()
    string(REPLACE "\n" ";" lines "${text}")

    set(releases "")
    set(current "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
            set(current "${CMAKE_MATCH_1}")
            list(APPEND releases "${current}")
            set(date_${current} "${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4}")
            set(items_${current} 0)
        elseif(line MATCHES "^## ")
            message(FATAL_ERROR "CHANGELOG.md: a release heading must read '## VERSION (YYYY-MM-DD)': ${line}")
        elseif(current AND line MATCHES "^- (.+)$")
            math(EXPR n "${items_${current}} + 1")
            set(items_${current} ${n})
            set(item_${current}_${n} "${CMAKE_MATCH_1}")
        elseif(current AND line MATCHES "^  ([^ ].*)$")
            set(n ${items_${current}})
            if(n EQUAL 0)
                message(FATAL_ERROR "CHANGELOG.md: an indented line before the first item of ${current}")
            endif()
            string(APPEND item_${current}_${n} "\n${CMAKE_MATCH_1}")
        endif()
    endforeach()

    if(NOT releases)
        message(FATAL_ERROR "CHANGELOG.md holds no release")
    endif()
    list(GET releases 0 newest)
    if(NOT newest STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "CHANGELOG.md's newest release is ${newest}, the project's version ${PROJECT_VERSION}")
    endif()

    set(debian "")
    set(appstream "")
    foreach(version IN LISTS releases)
        if(items_${version} EQUAL 0)
            message(FATAL_ERROR "CHANGELOG.md: release ${version} lists no change")
        endif()
        string(REGEX MATCHALL "[0-9]+" ymd "${date_${version}}")
        list(GET ymd 0 y)
        list(GET ymd 1 m)
        list(GET ymd 2 d)
        math(EXPR m "${m}")
        math(EXPR d "${d}")
        zeph_days_from_civil(${y} ${m} ${d} days)
        math(EXPR epoch "${days} * 86400")
        set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
        set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
        string(TIMESTAMP rfc2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
        set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
        if(version STREQUAL newest)
            set(newest_rfc2822 "${rfc2822}")
        endif()

        string(APPEND debian "zeph (${version}-${revision}) ${codename}; urgency=medium\n\n")
        string(APPEND appstream "    <release version=\"${version}\" date=\"${date_${version}}\">\n"
                                "      <description>\n        <ul>\n")
        foreach(i RANGE 1 ${items_${version}})
            set(item "${item_${version}_${i}}")
            string(REPLACE "`" "" plain "${item}")
            string(REPLACE "\n" "\n    " deb_item "${plain}")
            string(APPEND debian "  * ${deb_item}\n")
            string(REPLACE "\n" " " one_line "${plain}")
            zeph_xml_escape("${one_line}" xml_item)
            string(APPEND appstream "          <li>${xml_item}</li>\n")
        endforeach()
        string(APPEND debian "\n -- ${maintainer}  ${rfc2822}\n\n")
        string(APPEND appstream "        </ul>\n      </description>\n    </release>\n")
    endforeach()
    string(REGEX REPLACE "\n\n$" "\n" debian "${debian}")

    set(ZEPH_RELEASE_DATE_ISO "${date_${newest}}" PARENT_SCOPE)
    set(ZEPH_RELEASE_DATE_RFC2822 "${newest_rfc2822}" PARENT_SCOPE)
    set(ZEPH_DEBIAN_CHANGELOG "${debian}" PARENT_SCOPE)
    set(ZEPH_APPSTREAM_RELEASES "${appstream}" PARENT_SCOPE)
endfunction()
