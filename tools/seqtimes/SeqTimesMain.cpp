// A client of the ALSA sequencer that listens to one port and notes when each note-on and each MIDI
// clock tick arrives, stamped by the kernel on a queue of its own as it is delivered (so that how
// soon this program reads them does not count), then says how evenly they came:
//
//     tarvelo_seqtimes --from CLIENT:PORT [--seconds N] [--skip S]
//
//     ready <client>:<port>
//     steps n <count> mean_ms <mean> sd95_ms <sd> max_ms <max>
//     clock n <count> mean_ms <mean> sd95_ms <sd> max_ms <max>
//
// The intervals of the first S seconds (default 2) are left out: a sender's start. sd95 is the
// standard deviation of the middle 95 % of the intervals (the 2.5 % shortest and longest left out).

#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

double nanosOf (const snd_seq_real_time_t& t)
{
    return (double) t.tv_sec * 1e9 + (double) t.tv_nsec;
}

void say (const char* name, std::vector<double> times, double skipNanos)
{
    std::vector<double> intervals;

    for (std::size_t i = 1; i < times.size(); ++i)
        if (times[i - 1] - times.front() >= skipNanos)
            intervals.push_back ((times[i] - times[i - 1]) / 1e6);

    if (intervals.size() < 2)
    {
        std::printf ("%s n %zu\n", name, intervals.size());
        return;
    }

    double mean = 0.0;
    for (const double v : intervals)
        mean += v;
    mean /= (double) intervals.size();
    const double longest = *std::max_element (intervals.begin(), intervals.end());

    std::sort (intervals.begin(), intervals.end());
    const auto cut = (std::size_t) std::floor ((double) intervals.size() * 0.025);
    const std::vector<double> middle (intervals.begin() + (std::ptrdiff_t) cut, intervals.end() - (std::ptrdiff_t) cut);
    double middleMean = 0.0, square = 0.0;
    for (const double v : middle)
        middleMean += v;
    middleMean /= (double) middle.size();
    for (const double v : middle)
        square += (v - middleMean) * (v - middleMean);
    const double sd = std::sqrt (square / (double) std::max<std::size_t> (1, middle.size() - 1));

    std::printf ("%s n %zu mean_ms %.3f sd95_ms %.3f max_ms %.3f\n", name, intervals.size(), mean, sd, longest);
}

int usage()
{
    std::fprintf (stderr, "usage: tarvelo_seqtimes --from CLIENT:PORT [--seconds N] [--skip S]\n");
    return 2;
}

} // namespace

int main (int argc, char** argv)
{
    std::string from;
    double seconds = 20.0, skip = 2.0;

    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;

        if (a == "--from" && hasValue)
            from = argv[++i];
        else if (a == "--seconds" && hasValue)
            seconds = std::atof (argv[++i]);
        else if (a == "--skip" && hasValue)
            skip = std::atof (argv[++i]);
        else
            return usage();
    }

    snd_seq_t* seq = nullptr;
    snd_seq_addr_t source {};

    // Output too: starting the queue is an event sent to the system.
    if (from.empty() || snd_seq_open (&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0
        || snd_seq_parse_address (seq, &source, from.c_str()) < 0)
    {
        std::fprintf (stderr, "tarvelo_seqtimes: no sequencer, or no port %s\n", from.c_str());
        return 1;
    }

    snd_seq_set_client_name (seq, "Timing probe");
    snd_seq_set_client_pool_input (seq, 2000);
    const int queue = snd_seq_alloc_queue (seq);

    if (queue < 0 || snd_seq_start_queue (seq, queue, nullptr) < 0 || snd_seq_drain_output (seq) < 0)
    {
        std::fprintf (stderr, "tarvelo_seqtimes: no queue of its own\n");
        return 1;
    }

    // Every event the port receives gets the queue's real time at its delivery.
    snd_seq_port_info_t* info = nullptr;
    snd_seq_port_info_malloc (&info);
    snd_seq_port_info_set_name (info, "times");
    snd_seq_port_info_set_capability (info, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
    snd_seq_port_info_set_type (info, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    snd_seq_port_info_set_timestamping (info, 1);
    snd_seq_port_info_set_timestamp_real (info, 1);
    snd_seq_port_info_set_timestamp_queue (info, queue);

    if (snd_seq_create_port (seq, info) < 0)
    {
        std::fprintf (stderr, "tarvelo_seqtimes: no queue or port\n");
        return 1;
    }

    const int port = snd_seq_port_info_get_port (info);
    snd_seq_port_info_free (info);

    if (const int err = snd_seq_connect_from (seq, port, source.client, source.port); err < 0)
    {
        std::fprintf (stderr, "tarvelo_seqtimes: cannot listen to %s (%s)\n", from.c_str(), snd_strerror (err));
        return 1;
    }

    std::printf ("ready %d:%d\n", snd_seq_client_id (seq), port);
    std::fflush (stdout);

    std::vector<double> steps, ticks;
    std::vector<pollfd> fds ((std::size_t) snd_seq_poll_descriptors_count (seq, POLLIN));
    snd_seq_poll_descriptors (seq, fds.data(), (unsigned) fds.size(), POLLIN);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);

    while (std::chrono::steady_clock::now() < end)
    {
        ::poll (fds.data(), fds.size(), 100);
        snd_seq_event_t* ev = nullptr;

        while (snd_seq_event_input (seq, &ev) >= 0 && ev != nullptr)
        {
            if (ev->type == SND_SEQ_EVENT_NOTEON && ev->data.note.velocity != 0)
                steps.push_back (nanosOf (ev->time.time));
            else if (ev->type == SND_SEQ_EVENT_CLOCK)
                ticks.push_back (nanosOf (ev->time.time));
        }
    }

    say ("steps", steps, skip * 1e9);
    say ("clock", ticks, skip * 1e9);
    snd_seq_close (seq);
    return 0;
}
