/*
 * Plays a dial out as a list of states, writing each one to the machine's connection table and
 * telling the caller's notifier. walkFor turns a line's answer into that list, start() runs it
 * through walk(), and stop() cancels it. The mutex guards jobs_, dialled_ and the flags of a Job.
 * It is not held while a hook, a notifier, a table change or a join runs, since walk() takes it
 * again and a notifier may call back into the service.
 */
#include "platform/ras/DialService.h"

#include <chrono>

#include "platform/fs/MachineRoot.h"
#include "platform/ras/LineHook.h"

namespace platform::ras {

namespace {

// What walk() ends with when the call was hung up rather than failed; only a dial without a
// notifier gets it back from start().
constexpr DWORD ERROR_USER_DISCONNECTION = 631;

// The error goes on the last state alone, so the list must not be empty. Busy, for example,
// becomes OpenPort and PortOpened with 0, then ConnectDevice with ERROR_LINE_BUSY, where walk()
// stops.
std::vector<DialStep> upTo(std::initializer_list<RASCONNSTATE> states, DWORD error) {
  std::vector<DialStep> steps;
  for (const RASCONNSTATE state : states) steps.push_back({state});
  steps.back().error = error;
  return steps;
}

}  // namespace

std::vector<DialStep> walkFor(Answer answer, bool credentialsAccepted) {
  switch (answer) {
    case Answer::Connected:
      if (!credentialsAccepted) {
        return upTo({RASCS_OpenPort, RASCS_PortOpened, RASCS_ConnectDevice, RASCS_DeviceConnected,
                     RASCS_AllDevicesConnected, RASCS_Authenticate, RASCS_AuthNotify},
                    ERROR_AUTHENTICATION_FAILURE);
      }
      return upTo({RASCS_OpenPort, RASCS_PortOpened, RASCS_ConnectDevice, RASCS_DeviceConnected,
                   RASCS_AllDevicesConnected, RASCS_Authenticate, RASCS_AuthNotify, RASCS_Authenticated,
                   RASCS_AuthProject, RASCS_Projected, RASCS_Connected},
                  0);
    case Answer::Busy:
      return upTo({RASCS_OpenPort, RASCS_PortOpened, RASCS_ConnectDevice}, ERROR_LINE_BUSY);
    case Answer::NoAnswer:
      return upTo({RASCS_OpenPort, RASCS_PortOpened, RASCS_ConnectDevice}, ERROR_NO_ANSWER);
    case Answer::NoDialTone:
      return upTo({RASCS_OpenPort, RASCS_PortOpened, RASCS_ConnectDevice}, ERROR_NO_DIALTONE);
    case Answer::AuthRefused:
      return walkFor(Answer::Connected, false);
    // No state to walk: RasDialA turns such a line away before it records a connection.
    case Answer::Refused:
      break;
  }
  return {};
}

DialService& DialService::instance() {
  static DialService service;
  return service;
}

DialService::DialService() {
  // The walks record their states under the machine root until they are joined:
  // made first, the root outlives this service.
  (void)machineRoot();
}

DialService::~DialService() {
  // The threads are taken out under the lock but joined without it, because a walk needs the mutex
  // once more to mark itself finished.
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    for (auto& [handle, job] : jobs_) {
      job->cancelled = true;
      threads.push_back(std::move(job->thread));
    }
  }
  wake_.notify_all();
  for (auto& thread : threads) {
    if (thread.joinable()) thread.join();
  }
}

// The caller holds mutex_ and joins the threads in done after releasing it. A walk sets finished
// after its last notifier call, so a notifier that dials again does not find its own thread here.
void DialService::reapFinished(std::vector<std::thread>& done) {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->second->finished) {
      done.push_back(std::move(it->second->thread));
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
}

DWORD DialService::start(DWORD handle, std::vector<DialStep> steps, DWORD stepDelayMs, RASDIALFUNC1 notifier,
                         LineHookCall hook) {
  std::vector<std::thread> done;
  DWORD result = 0;
  {
    std::unique_lock lock(mutex_);
    reapFinished(done);
    dialled_.insert(handle);
    auto job = std::make_unique<Job>();
    job->handle = handle;
    Job& running = *job;
    jobs_[handle] = std::move(job);
    if (notifier == nullptr) {
      lock.unlock();
      result = walk(running, steps, stepDelayMs, nullptr, hook);
    } else {
      // The thread is stored while the mutex is held: the walk cannot mark itself finished, nor
      // can stop() look at the job, before the member is set.
      running.thread = std::thread([this, &running, steps = std::move(steps), stepDelayMs, notifier,
                                    hook = std::move(hook)] { walk(running, steps, stepDelayMs, notifier, hook); });
    }
  }
  for (auto& thread : done) {
    if (thread.joinable()) thread.join();
  }
  return result;
}

DWORD DialService::walk(Job& job, const std::vector<DialStep>& steps, DWORD stepDelayMs, RASDIALFUNC1 notifier,
                        const LineHookCall& hook) {
  const HRASCONN handle(job.handle);
  auto notify = [&](RASCONNSTATE state, DWORD error) {
    if (notifier != nullptr) notifier(handle, WM_RASDIALEVENT, state, error, 0);
  };
  auto finish = [&](DWORD error) {
    std::lock_guard lock(mutex_);
    job.finished = true;
    return error;
  };
  bool hungUp = false;
  for (std::size_t i = 0; i < steps.size() && !hungUp; ++i) {
    if (i > 0) {
      std::unique_lock lock(mutex_);
      // True as soon as a wake-up finds cancelled set, else false after the delay. A wake-up meant
      // for another job leaves the predicate false, and the wait goes on.
      if (wake_.wait_for(lock, std::chrono::milliseconds(stepDelayMs), [&] { return job.cancelled; })) {
        hungUp = true;
        break;
      }
    }
    DialStep step = steps[i];
    const bool bringsUp = step.state == RASCS_Connected && step.error == 0 && !hook.program.empty();
    if (bringsUp && runLineHook(hook.program, "up", hook.number) != 0) {
      // The line stays where it was, failed: nothing is up to take down.
      step = {i > 0 ? steps[i - 1].state : RASCS_OpenPort, ERROR_HARDWARE_FAILURE};
    }
    // The record is looked up afresh for each state; its absence is how a hang-up by another
    // process shows.
    bool present = false;
    changeMachine([&](MachineState& state) {
      Connection* connection = state.findConnection(job.handle);
      if (connection == nullptr) return false;
      present = true;
      connection->state = step.state;
      connection->error = step.error;
      return true;
    });
    if (!present) {
      // Hung up while the hook brought the line up: nobody else will take it down.
      if (bringsUp && step.error == 0) (void)runLineHook(hook.program, "down", hook.number);
      hungUp = true;
      break;
    }
    notify(step.state, step.error);
    if (step.error != 0) return finish(step.error);
  }
  if (!hungUp) return finish(0);
  // A process that ends takes its dials with it; a hang-up has removed the record.
  changeMachine([&](MachineState& state) {
    const auto before = state.connections.size();
    std::erase_if(state.connections, [&](const Connection& c) { return c.handle == job.handle; });
    return state.connections.size() != before;
  });
  notify(RASCS_Disconnected, 0);
  return finish(ERROR_USER_DISCONNECTION);
}

void DialService::stop(DWORD handle) {
  std::unique_ptr<Job> job;
  {
    std::lock_guard lock(mutex_);
    const auto found = jobs_.find(handle);
    if (found == jobs_.end()) return;
    found->second->cancelled = true;
    // A walk on the caller's own thread (no notifier, or the notifier hanging up)
    // sees the cancellation at its next state.
    if (!found->second->thread.joinable() || found->second->thread.get_id() == std::this_thread::get_id()) return;
    // Once out of the map the job cannot be reaped by start() as well, and it stays alive here
    // until the walk that refers to it has been joined.
    job = std::move(found->second);
    jobs_.erase(found);
  }
  wake_.notify_all();
  job->thread.join();
}

bool DialService::dialledHere(DWORD handle) {
  std::lock_guard lock(mutex_);
  // Handles are not taken out of this set, so the answer stays true after a hang-up;
  // RasGetConnectStatusA needs that to report Disconnected.
  return dialled_.count(handle) != 0;
}

}  // namespace platform::ras
