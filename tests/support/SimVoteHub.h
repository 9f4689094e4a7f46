// A radio hub with one vote base unit on its radio, plugged into the simulated HID bus, and the
// unit's polls: a bound unit polls the hub every so often, as a real one does; without them the hub
// takes a unit that has been silent for its poll time-out as gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "SimHub.h"
#include "kpl/hid.h"

class SimVoteHub {
public:
    // Turns the simulated bus on, plugs the hub with the unit (`productId`, radio id `deviceId`)
    // on its radio and starts the polls.
    void Plug(uint32_t productId, uint32_t deviceId)
    {
        kpl::UseSimulatedHid(true);
        hub = std::make_shared<SimHub>();
        unit = std::make_shared<SimVoteUnit>();
        SimHub::Radio radio;
        radio.productId = productId;
        radio.deviceId = deviceId;
        radio.vote = unit;
        index = hub->AddRadio(radio);
        path = kpl::HidSimPlug(hub);
        poller = std::thread([this] {
            std::unique_lock lock(pollMutex);
            while (!pollStop.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopPolling; }))
                hub->PollAll();
        });
    }
    // Stops the polls, unplugs the hub and turns the simulated bus off.
    void Unplug()
    {
        if (poller.joinable()) {
            {
                std::lock_guard lock(pollMutex);
                stopPolling = true;
            }
            pollStop.notify_all();
            poller.join();
        }
        if (!path.empty()) kpl::HidSimUnplug(path);
        path.clear();
        hub.reset();
        unit.reset();
        kpl::UseSimulatedHid(false);
    }

    std::shared_ptr<SimHub> hub;
    std::shared_ptr<SimVoteUnit> unit;
    size_t index = 0;
    std::string path;

private:
    std::thread poller;
    std::mutex pollMutex;
    std::condition_variable pollStop;
    bool stopPolling = false;
};
