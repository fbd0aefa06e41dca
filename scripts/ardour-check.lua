-- Loads the built Tarvelo LV2 and VST3 in Ardour (headless, dummy audio backend), each on a MIDI
-- track followed by a synth, presses START where the host can reach the parameter, and rolls the
-- transport for three seconds. It prints one line per format, then "ROLLED"; scripts/ardour-check
-- checks them. Environment: SESSDIR (a new folder for the session).

ARDOUR.config():set_hide_dummy_backend(false)
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
local session = create_session(os.getenv("SESSDIR"), "tarvelo-check", 48000)
assert(session, "could not create a session")

local function midi_track(name)
  local list = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
    ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), nil, ARDOUR.PluginInfo(), nil, nil, 1, name,
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  return list:front()
end

-- Index of the plug-in control parameter labelled `label`, or nil.
local function parameter_index(plugin, label)
  for i = 0, plugin:parameter_count() - 1 do
    if plugin:parameter_is_control(i) and plugin:parameter_label(i) == label then
      return i
    end
  end
  return nil
end

local results = {}

local function add(format, type, id)
  local track = midi_track("Seq " .. format)
  local proc = ARDOUR.LuaAPI.new_plugin(Session, id, type, "")
  if proc:isnil() then
    results[#results + 1] = { format = format, loaded = false }
    return
  end
  track:add_processor_by_index(proc, 0, nil, true)
  local synth = ARDOUR.LuaAPI.new_plugin(Session, "https://community.ardour.org/node/7596", ARDOUR.PluginType.LV2, "")
  assert(not synth:isnil(), "no synth to listen with")
  track:add_processor_by_index(synth, 1, nil, true)

  local plugin = proc:to_insert():plugin(0)
  local start = parameter_index(plugin, "Seq_MasterOn")
  if start ~= nil then
    ARDOUR.LuaAPI.set_processor_param(proc, start, 1.0)
  end
  results[#results + 1] = { format = format, loaded = true, track = track, started = start ~= nil,
                            params = plugin:parameter_count(), name = plugin:name() }
end

add("LV2", ARDOUR.PluginType.LV2, "urn:brisvane:tarvelo")
add("VST3", ARDOUR.PluginType.VST3, "Tarvelo")

Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(3000000)

for _, r in ipairs(results) do
  if not r.loaded then
    print(string.format("%s: NOT LOADED", r.format))
  else
    print(string.format("%s: LOADED '%s' with %d parameters, START %s", r.format, r.name, r.params,
      r.started and "pressed" or "not reachable"))
  end
end

Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
print("ROLLED")
close_session()
