-- What the session scripts of the Ardour suite share (tests/acceptance/ardour_acceptance.py).
-- SPDX-License-Identifier: GPL-3.0-or-later
--
-- Loaded by ardour_build.lua and ardour_resave.lua with dofile from the
-- folder they are in.

local M = {}

-- Reports a failure of the script itself (ZEPH-ERROR, which the suite does
-- not repeat) and ends it.
function M.fail (msg)
	print ("ZEPH-ERROR " .. msg)
	os.exit (1)
end

-- Waits until the engine has completed `cycles` process callbacks, counting
-- only the waits that saw one complete, for at most `seconds` in all. A value
-- set on a host control reaches the plug-in in a process callback (the LV2's
-- property as a patch message, the VST3's as a parameter change), so a save
-- before then stores the plug-in's old value. One wait returns false when its
-- own timeout passes first, which a busy machine makes likely: only the count
-- of waits that returned true says that callbacks ran.
function M.wait_for_process_callbacks (cycles, seconds, before)
	if not Session:engine ():running () then
		M.fail ("the audio engine is not running " .. before)
	end
	local done, started = 0, os.time ()
	while done < cycles do
		if ARDOUR.LuaAPI.wait_for_process_callback (1, 1000) then
			done = done + 1
		elseif not Session:engine ():running () then
			M.fail (string.format ("the audio engine stopped after %d process callbacks %s", done, before))
		elseif os.time () - started >= seconds then
			M.fail (string.format ("only %d of %d process callbacks ran in %d s %s", done, cycles, seconds, before))
		end
	end
	print (string.format ("ZEPH-CALLBACKS %d process callbacks ran in %d s %s", done, os.time () - started, before))
end

return M
