#pragma once

namespace pendrel {

// Sets a run flag (RunFlags::AccessRunning and the like) for a scope, and
// clears it when the scope ends, also when an error leaves it.
class RunningFlag {
public:
    explicit RunningFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~RunningFlag() { m_flag = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    bool& m_flag;
};

} // namespace pendrel
