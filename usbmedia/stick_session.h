#pragma once

#include "output/return_codes.h"

class TWriteFirmware;

/// The stick for one update, from the listing before phase one to the unmount: what the run
/// listed, mounted and made for it is undone by Detach, or by Undo when the update stops before
/// that (a failed step, an interruption, which makes every later step fail), or at the latest by
/// the destructor. Undone once only.
class TStickSession {
  public:
    explicit TStickSession(TWriteFirmware& rStick) : m_rStick(rStick) {}
    ~TStickSession() { Undo(); }
    TStickSession(const TStickSession&) = delete;
    TStickSession& operator=(const TStickSession&) = delete;

    /// From now on the stick is taken off the host when the update stops.
    void Begin() { m_bActive = true; }
    /// Lists the host's block devices before phase one; a failed listing leaves nothing to undo.
    eReturnCodeTag ListBeforePhaseOne();
    /// Finds the device that appeared since the listing and mounts it.
    eReturnCodeTag MountNewDevice();
    /// After a good copy: takes the stick off the host and removes what was made for it.
    eReturnCodeTag Detach();
    /// After a failure: the same, its result ignored; nothing when there is nothing to undo.
    void Undo();

  private:
    TWriteFirmware& m_rStick;
    bool m_bActive = false;
};
