-- Session builder of the Ardour suite (tests/acceptance/ardour_acceptance.py).
-- SPDX-License-Identifier: GPL-3.0-or-later
--
-- Builds an Ardour session with one audio track carrying ZEPH, sets the
-- plug-in's three parameters through the host's controls and saves it.
--
-- ardourN-lua -- ardour_build.lua DIR NAME RATE FORMAT CHANNELS GAIN_DB MODE TARGET_DB SECONDS [GAIN2_DB STEP_SECONDS]
--   FORMAT   vst3 or lv2
--   CHANNELS 1 (mono track, one output) or 2 (stereo track)
--   MODE     0 (RMS) or 1 (Peak)
--   With GAIN2_DB and STEP_SECONDS the gain is automated: GAIN_DB until the
--   step, GAIN2_DB from it on (VST3 only).
-- Prints "ZEPH-PARAM <name> <value>" for every parameter it set and exits
-- non-zero when the plug-in cannot be loaded or a control is missing.

local dir, name, rate, format, channels = arg[1], arg[2], tonumber (arg[3]), arg[4], tonumber (arg[5])
local gain_db, mode, target_db, seconds = tonumber (arg[6]), tonumber (arg[7]), tonumber (arg[8]), tonumber (arg[9])
local gain2_db, step_seconds = tonumber (arg[10] or ""), tonumber (arg[11] or "")

local common = dofile ((debug.getinfo (1, "S").source:match ("^@(.*/)") or "./") .. "ardour_common.lua")
local fail = common.fail

if not (dir and name and rate and format and channels and gain_db and mode and target_db and seconds) then
	fail ("usage: DIR NAME RATE FORMAT CHANNELS GAIN_DB MODE TARGET_DB SECONDS [GAIN2_DB STEP_SECONDS]")
end

local s = create_session (dir, name, rate)
if not s then fail ("cannot create session " .. dir) end
if Session:nominal_sample_rate () ~= rate then fail ("session runs at " .. Session:nominal_sample_rate ()) end

local tracks = Session:new_audio_track (channels, channels, nil, 1, "ZEPH track",
	ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
if tracks:size () ~= 1 then fail ("cannot add a track") end
local track = tracks:front ()

local proc
if format == "vst3" then
	proc = ARDOUR.LuaAPI.new_plugin (Session, "ZEPH", ARDOUR.PluginType.VST3, "")
elseif format == "lv2" then
	proc = ARDOUR.LuaAPI.new_plugin (Session, "https://orvane.audio/plugins/zeph", ARDOUR.PluginType.LV2, "")
else
	fail ("unknown format " .. format)
end
if proc:isnil () then fail ("ZEPH (" .. format .. ") is not available to the host") end
if track:add_processor_by_index (proc, 0, nil, true) ~= 0 then fail ("cannot insert ZEPH") end

-- The host's control for a parameter: the VST3 controls carry the
-- parameter's name, the LV2 ones the property URI ending in the parameter id.
local ids = { Gain = "gainDb", Mode = "mode", Target = "target" }
local auto = proc:to_automatable ()
local function control (label)
	for p in auto:all_automatable_params ():iter () do
		local ac = auto:automation_control (p, false)
		if not ac:isnil () then
			local n = ac:name ()
			if n == label or n == "property-https://orvane.audio/plugins/zeph:" .. ids[label] then
				return ac
			end
		end
	end
	fail ("no host control named " .. label)
end

-- VST3 controls hold normalised values; the LV2 controls are the plug-in's
-- properties and hold plain values.
local function host_value (label, plain)
	if format == "lv2" then return plain end
	if label == "Gain" then return (plain + 24) / 48 end
	if label == "Target" then return (plain + 40) / 40 end
	return plain
end

local function set (label, plain)
	local ac = control (label)
	ac:set_value (host_value (label, plain), PBD.GroupControlDisposition.NoGroup)
	print ("ZEPH-PARAM " .. label .. " " .. plain)
end

set ("Gain", gain_db)
set ("Mode", mode)
set ("Target", target_db)

if gain2_db and step_seconds then
	if format ~= "vst3" then fail ("automation is built for the VST3 only") end
	local ac = control ("Gain")
	local list = ac:alist ()
	local step = math.floor (step_seconds * rate + 0.5)
	-- The list keeps musical time at 1920 ticks a beat (about 12 samples at
	-- 48 kHz and 120 bpm), so the first value holds until half a millisecond
	-- before the step and the second from the step on.
	local hold = step - math.floor (rate / 2000)
	list:add (Temporal.timepos_t (0), host_value ("Gain", gain_db), false, false)
	list:add (Temporal.timepos_t (hold), host_value ("Gain", gain_db), false, false)
	list:add (Temporal.timepos_t (step), host_value ("Gain", gain2_db), false, false)
	ac:set_automation_state (ARDOUR.AutoState.Play)
	print ("ZEPH-AUTOMATION " .. list:events ():size () .. " points, step at sample " .. step)
end

-- The engine hands the new values to the plug-in in a process callback; the
-- state saved before that would hold the old ones. Twenty callbacks (about
-- 0.4 s on an idle machine), up to three minutes on a busy one.
common.wait_for_process_callbacks (20, 180, "between setting the controls and the save")

Session:save_state ("", false, false, false, false, false)
print ("ZEPH-SAVED " .. dir)
