-- Runs the built Tarvelo LV2 and VST3 in Ardour (headless, dummy audio backend), each on a MIDI
-- track followed by a synth, and rolls the transport for three seconds while it watches the audio
-- level of each track. scripts/ardour-check runs it three ways:
--
--   MODE=create    makes the session (SESSDIR, a new folder), adds the plug-ins, rolls and saves the
--                  session: both fresh plug-ins save their state (START off, tempo 120) into it.
--   MODE=reload    loads that session, whose saved plug-in states scripts/ardour-check has edited
--                  (START on among them), rolls (the plug-ins restore their state and play) and
--                  saves it again: the plug-ins save what they restored.
--   MODE=automate  makes a session of its own (SESSDIR) with the LV2 alone on a track, followed by a
--                  note counter (scripts/ardour-note-count.lua), and an automation lane that ramps
--                  START from 0 to 1 over the first two seconds; it rolls and counts the notes.
--
-- It prints "<format>: LOADED ..." (create) and "<format>: LEVEL <dB>" (create, reload) per format,
-- the loudest audio the track's meter showed; "AUTOMATED: NOTES <n> NOTE60 <n>" (automate), every
-- note-on and those of step 1's note; then "ROLLED".

ARDOUR.config():set_hide_dummy_backend(false)
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")

local mode = os.getenv("MODE") or "create"
local tracks = {} -- format -> route
local counter = nil -- the note counter (automate)

local function midi_track(name)
  local list = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
    ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), nil, ARDOUR.PluginInfo(), nil, nil, 1, name,
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  return list:front()
end

-- The control Ardour keeps for the plug-in's parameter `id` (its generic controls and automation
-- lanes show it), or nil. Ardour names an LV2 property's control after its URI.
local function control(insert, id)
  local automatable = insert:to_automatable()
  for param in automatable:all_automatable_params():iter() do
    local c = automatable:automation_control(param, false)
    if not c:isnil() and (c:name() == id or c:name():sub(-(#id + 1)) == ":" .. id) then
      return c
    end
  end
  return nil
end

if mode == "create" then
  local session = create_session(os.getenv("SESSDIR"), "tarvelo-check", 48000)
  assert(session, "could not create a session")

  local function add(format, type, id)
    local track = midi_track("Seq " .. format)
    local proc = ARDOUR.LuaAPI.new_plugin(Session, id, type, "")
    if proc:isnil() then
      print(string.format("%s: NOT LOADED", format))
      return
    end
    track:add_processor_by_index(proc, 0, nil, true)
    local synth = ARDOUR.LuaAPI.new_plugin(Session, "https://community.ardour.org/node/7596", ARDOUR.PluginType.LV2, "")
    assert(not synth:isnil(), "no synth to listen with")
    track:add_processor_by_index(synth, 1, nil, true)

    local plugin = proc:to_insert():plugin(0)
    print(string.format("%s: LOADED '%s' with %d parameters", format, plugin:name(), plugin:parameter_count()))
    tracks[format] = track:to_route()
  end

  add("LV2", ARDOUR.PluginType.LV2, "urn:brisvane:tarvelo")
  add("VST3", ARDOUR.PluginType.VST3, "Tarvelo")
elseif mode == "automate" then
  local session = create_session(os.getenv("SESSDIR"), "tarvelo-automate", 48000)
  assert(session, "could not create a session")

  local track = midi_track("Seq LV2 automated")
  local proc = ARDOUR.LuaAPI.new_plugin(Session, "urn:brisvane:tarvelo", ARDOUR.PluginType.LV2, "")
  assert(not proc:isnil(), "the LV2 did not load")
  track:add_processor_by_index(proc, 0, nil, true)
  counter = ARDOUR.LuaAPI.new_luaproc(Session, "Tarvelo Check Note Count")
  assert(not counter:isnil(), "no note counter")
  track:add_processor_by_index(counter, 1, nil, true)

  -- START ramps from 0 to 1 over two seconds, as a musician draws it: Ardour sends every value in
  -- between (the LV2 declares the parameter continuous), and START turns on once, at 0.5.
  local start = control(proc:to_insert(), "Seq_MasterOn")
  assert(start, "Ardour shows no START (Seq_MasterOn) for the LV2")
  local list = start:alist()
  list:add(Temporal.timepos_t(0), 0.0, false, true)
  list:add(Temporal.timepos_t(2 * 48000), 1.0, false, true)
  start:set_automation_state(ARDOUR.AutoState.Play)
else
  local session = load_session(os.getenv("SESSDIR"), "tarvelo-check")
  assert(session, "could not load the session")
  for route in Session:get_routes():iter() do
    for _, format in ipairs({ "LV2", "VST3" }) do
      if route:name() == "Seq " .. format then
        tracks[format] = route
      end
    end
  end
end

-- The loudest audio level (dB) on each track's meter while the transport rolls for three seconds.
-- A MIDI track's meter lists its MIDI channels before its audio channels.
local loudest = {}
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
for _ = 1, 60 do
  ARDOUR.LuaAPI.usleep(50000)
  for format, route in pairs(tracks) do
    local meter = route:peak_meter()
    local streams = meter:input_streams()
    for c = streams:n_midi(), streams:n_midi() + streams:n_audio() - 1 do
      local level = meter:meter_level(c, ARDOUR.MeterType.MeterPeak)
      if loudest[format] == nil or level > loudest[format] then
        loudest[format] = level
      end
    end
  end
end
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(200000)

for _, format in ipairs({ "LV2", "VST3" }) do
  if loudest[format] ~= nil then
    print(string.format("%s: LEVEL %.1f", format, loudest[format]))
  end
end

if counter ~= nil then
  local counts = counter:to_insert():plugin(0):to_luaproc():shmem()
  print(string.format("AUTOMATED: NOTES %d NOTE60 %d", counts:atomic_get_int(0), counts:atomic_get_int(1)))
end

Session:save_state("", false, false, false, false, false)
print("ROLLED")
close_session()
