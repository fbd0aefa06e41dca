ardour {
	["type"]    = "dsp",
	name        = "Tarvelo Check Note Count",
	category    = "Utility",
	license     = "MIT",
	author      = "Tarvelo",
	description = [[Passes MIDI through and counts the note-ons: all of them, and those of note 60]]
}

-- Used by scripts/ardour-check.lua, which reads the counts from the shared memory: slot 0 every
-- note-on, slot 1 the note-ons of note 60 (the first step of a fresh Tarvelo).

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = -1, audio_out = -1 } }
end

function dsp_init (rate)
	self:shmem ():allocate (2)
	self:shmem ():atomic_set_int (0, 0)
	self:shmem ():atomic_set_int (1, 0)
end

function dsp_configure (ins, outs)
	n_out = outs
end

function dsp_runmap (bufs, in_map, out_map, n_samples, offset)
	ARDOUR.DSP.process_map (bufs, n_out, in_map, out_map, n_samples, offset)

	local ib = in_map:get (ARDOUR.DataType ("midi"), 0)
	if ib == ARDOUR.ChanMapping.Invalid then return end

	local shmem = self:shmem ()
	for _, e in pairs (bufs:get_midi (ib):table ()) do
		local ev = e:buffer ():array ()
		if e:size () == 3 and (ev[1] & 0xf0) == 0x90 and ev[3] > 0 then
			shmem:atomic_set_int (0, shmem:atomic_get_int (0) + 1)
			if ev[2] == 60 then
				shmem:atomic_set_int (1, shmem:atomic_get_int (1) + 1)
			end
		end
	end
end
