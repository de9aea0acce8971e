# Removes the empty maintainer mailbox that the framework's LV2 wrapper writes into the bundle's dsp.ttl.
# SPDX-License-Identifier: GPL-3.0-or-later
#
#   cmake -DTTL=<bundle>/dsp.ttl -P cmake/Lv2DropEmptyMailbox.cmake
#
# Run after the framework has written the bundle's Turtle (a POST_BUILD step
# of Zeph_LV2, after the framework's own). The LV2 wrapper (JUCE 7.0.5 and
# 8.0.6) writes the maintainer's mailbox as "foaf:mbox <COMPANY_EMAIL> ;"
# whether or not there is one. ZEPH publishes no address, and the empty "<>"
# is read as the URI of dsp.ttl itself, so lilv hosts show the file's path as
# the author's email (FrameworkFault.lv2-mailbox). Only that line goes; the
# maintainer's name and homepage stay. A mailbox that is not empty is kept.
if(NOT TTL OR NOT EXISTS "${TTL}")
    message(FATAL_ERROR "Lv2DropEmptyMailbox.cmake: no Turtle file at '${TTL}'")
endif()
file(READ "${TTL}" text)
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" fixed "${text}")
if(NOT fixed STREQUAL text)
    file(WRITE "${TTL}" "${fixed}")
endif()
