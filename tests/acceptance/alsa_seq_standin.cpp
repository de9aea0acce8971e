// alsa_seq_standin: an ALSA sequencer in the process, for Qtractor on machines without one.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Qtractor (0.9.31 on Debian 12, 1.5.4 on Debian 13) starts its audio engine
// only together with its MIDI engine, and the MIDI engine needs the kernel's
// ALSA sequencer (/dev/snd/seq). A machine without sound drivers (a virtual
// machine, a container, a CI runner) has none, and Qtractor then shows "The
// audio/MIDI engine could not be started" and plays nothing, even a session
// without MIDI. The Qtractor suite (qtractor_acceptance.py) preloads this
// library there: it replaces every call of alsa-lib's sequencer API that
// takes a sequencer handle with a sequencer of its own that has no other
// clients, sends nowhere and never receives. Its queue clock runs from the
// queue's start at the tempo Qtractor sets. Everything else (the info and
// event helpers) stays alsa-lib's own.
//
// Built by the suite with the system's compiler; Qtractor's MIDI is not under
// test, only its audio path.

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

struct _snd_seq
{
    int pipe[2] = { -1, -1 }; // never written: input polls time out
    char name[64] = "standin";
    int nextPort = 0;
    bool queueRunning = false;
    timespec queueStarted{};
    unsigned int tempo = 500000; // microseconds per quarter note
    int ppq = 96;
    unsigned int skew = 0x10000;
    unsigned int skewBase = 0x10000;
};

namespace
{
constexpr int kClientId = 128;
constexpr int kQueueId = 0;

snd_seq_t* lastOpened = nullptr;

double secondsSince (const timespec& start)
{
    timespec now{};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return static_cast<double> (now.tv_sec - start.tv_sec) + 1e-9 * static_cast<double> (now.tv_nsec - start.tv_nsec);
}

snd_seq_tick_time_t ticksOf (const snd_seq_t* seq)
{
    if (seq == nullptr || !seq->queueRunning || seq->tempo == 0)
        return 0;
    const double quarters = secondsSince (seq->queueStarted) * 1e6 / seq->tempo;
    return static_cast<snd_seq_tick_time_t> (quarters * seq->ppq);
}
} // namespace

extern "C"
{
    int snd_seq_open (snd_seq_t** handle, const char*, int, int)
    {
        auto* seq = new _snd_seq;
        if (pipe2 (seq->pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            delete seq;
            return -errno;
        }
        *handle = seq;
        lastOpened = seq;
        return 0;
    }

    int snd_seq_close (snd_seq_t* seq)
    {
        if (seq == nullptr)
            return -EINVAL;
        close (seq->pipe[0]);
        close (seq->pipe[1]);
        if (lastOpened == seq)
            lastOpened = nullptr;
        delete seq;
        return 0;
    }

    int snd_seq_set_client_name (snd_seq_t* seq, const char* name)
    {
        std::strncpy (seq->name, name != nullptr ? name : "", sizeof (seq->name) - 1);
        return 0;
    }

    int snd_seq_client_id (snd_seq_t*) { return kClientId; }

    int snd_seq_poll_descriptors_count (snd_seq_t*, short) { return 1; }

    int snd_seq_poll_descriptors (snd_seq_t* seq, struct pollfd* pfds, unsigned int space, short events)
    {
        if (space < 1)
            return 0;
        pfds[0].fd = seq->pipe[0];
        pfds[0].events = events;
        pfds[0].revents = 0;
        return 1;
    }

    int snd_seq_create_simple_port (snd_seq_t* seq, const char*, unsigned int, unsigned int) { return seq->nextPort++; }

    int snd_seq_delete_simple_port (snd_seq_t*, int) { return 0; }

    int snd_seq_get_port_info (snd_seq_t*, int port, snd_seq_port_info_t* info)
    {
        snd_seq_port_info_set_client (info, kClientId);
        snd_seq_port_info_set_port (info, port);
        return 0;
    }

    int snd_seq_set_port_info (snd_seq_t*, int, snd_seq_port_info_t*) { return 0; }

    // No other clients, ports or subscriptions.
    int snd_seq_get_any_client_info (snd_seq_t*, int, snd_seq_client_info_t*) { return -ENOENT; }
    int snd_seq_get_any_port_info (snd_seq_t*, int, int, snd_seq_port_info_t*) { return -ENOENT; }
    int snd_seq_query_next_client (snd_seq_t*, snd_seq_client_info_t*) { return -ENOENT; }
    int snd_seq_query_next_port (snd_seq_t*, snd_seq_port_info_t*) { return -ENOENT; }
    int snd_seq_query_port_subscribers (snd_seq_t*, snd_seq_query_subscribe_t*) { return -ENOENT; }
    int snd_seq_subscribe_port (snd_seq_t*, snd_seq_port_subscribe_t*) { return -ENOENT; }
    int snd_seq_unsubscribe_port (snd_seq_t*, snd_seq_port_subscribe_t*) { return -ENOENT; }

    int snd_seq_alloc_queue (snd_seq_t*) { return kQueueId; }
    int snd_seq_free_queue (snd_seq_t* seq, int)
    {
        seq->queueRunning = false;
        return 0;
    }

    int snd_seq_control_queue (snd_seq_t* seq, int, int type, int value, snd_seq_event_t*)
    {
        if (type == SND_SEQ_EVENT_START)
        {
            seq->queueRunning = true;
            clock_gettime (CLOCK_MONOTONIC, &seq->queueStarted);
        }
        else if (type == SND_SEQ_EVENT_STOP)
            seq->queueRunning = false;
        else if (type == SND_SEQ_EVENT_CONTINUE && !seq->queueRunning)
        {
            seq->queueRunning = true;
            clock_gettime (CLOCK_MONOTONIC, &seq->queueStarted);
        }
        else if (type == SND_SEQ_EVENT_TEMPO && value > 0)
            seq->tempo = static_cast<unsigned int> (value);
        return 0;
    }

    int snd_seq_get_queue_status (snd_seq_t*, int, snd_seq_queue_status_t* status)
    {
        std::memset (status, 0, snd_seq_queue_status_sizeof());
        return 0;
    }

    // The status carries no setter in alsa-lib's API: the queue's tick is read here.
    snd_seq_tick_time_t snd_seq_queue_status_get_tick_time (const snd_seq_queue_status_t*)
    {
        return ticksOf (lastOpened);
    }

    int snd_seq_get_queue_tempo (snd_seq_t* seq, int q, snd_seq_queue_tempo_t* tempo)
    {
        std::memset (tempo, 0, snd_seq_queue_tempo_sizeof());
        (void)q;
        snd_seq_queue_tempo_set_tempo (tempo, seq->tempo);
        snd_seq_queue_tempo_set_ppq (tempo, seq->ppq);
        snd_seq_queue_tempo_set_skew (tempo, seq->skew);
        snd_seq_queue_tempo_set_skew_base (tempo, seq->skewBase);
        return 0;
    }

    int snd_seq_set_queue_tempo (snd_seq_t* seq, int, snd_seq_queue_tempo_t* tempo)
    {
        if (snd_seq_queue_tempo_get_tempo (tempo) > 0)
            seq->tempo = snd_seq_queue_tempo_get_tempo (tempo);
        if (snd_seq_queue_tempo_get_ppq (tempo) > 0)
            seq->ppq = snd_seq_queue_tempo_get_ppq (tempo);
        if (snd_seq_queue_tempo_get_skew (tempo) > 0)
            seq->skew = snd_seq_queue_tempo_get_skew (tempo);
        if (snd_seq_queue_tempo_get_skew_base (tempo) > 0)
            seq->skewBase = snd_seq_queue_tempo_get_skew_base (tempo);
        return 0;
    }

    int snd_seq_set_queue_timer (snd_seq_t*, int, snd_seq_queue_timer_t*) { return 0; }

    // Events go nowhere and none arrive.
    int snd_seq_event_output (snd_seq_t*, snd_seq_event_t*) { return 0; }
    int snd_seq_event_output_direct (snd_seq_t*, snd_seq_event_t*) { return 0; }
    int snd_seq_drain_output (snd_seq_t*) { return 0; }
    int snd_seq_drop_output (snd_seq_t*) { return 0; }
    int snd_seq_drop_input (snd_seq_t*) { return 0; }
    int snd_seq_remove_events (snd_seq_t*, snd_seq_remove_events_t*) { return 0; }
    int snd_seq_event_input_pending (snd_seq_t*, int) { return 0; }
    int snd_seq_event_input (snd_seq_t*, snd_seq_event_t** ev)
    {
        *ev = nullptr;
        return -EAGAIN;
    }
}
