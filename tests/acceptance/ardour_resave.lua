-- Session re-saver of the Ardour suite (tests/acceptance/ardour_acceptance.py).
-- SPDX-License-Identifier: GPL-3.0-or-later
--
-- Loads a saved Ardour session, checks that ZEPH is loaded on its track, and
-- saves it again under a new snapshot name, so that the plug-in's state in
-- the new snapshot is what the restored plug-in reports.
--
-- ardourN-lua -- ardour_resave.lua DIR SNAPSHOT NEW_SNAPSHOT

local dir, snapshot, new_snapshot = arg[1], arg[2], arg[3]

local common = dofile ((debug.getinfo (1, "S").source:match ("^@(.*/)") or "./") .. "ardour_common.lua")
local fail = common.fail

if not (dir and snapshot and new_snapshot) then fail ("usage: DIR SNAPSHOT NEW_SNAPSHOT") end

local s = load_session (dir, snapshot)
if not s then fail ("cannot load " .. dir .. " " .. snapshot) end

local found = 0
for route in Session:get_routes ():iter () do
	local i = 0
	while true do
		local proc = route:nth_plugin (i)
		if proc:isnil () then break end
		local insert = proc:to_insert ()
		if not insert:isnil () and insert:plugin (0):name () == "ZEPH" then
			found = found + 1
			print ("ZEPH-LOADED " .. route:name () .. " " .. insert:type ())
		end
		i = i + 1
	end
end
if found ~= 1 then fail ("expected one loaded ZEPH, found " .. found) end

-- The restored plug-in reports its values to the host's controls in process
-- callbacks; the VST3's controls saved before that would hold the defaults.
common.wait_for_process_callbacks (10, 180, "between the load and the save")
Session:save_state (new_snapshot, false, false, false, false, false)
print ("ZEPH-SAVED " .. new_snapshot)
