#pragma once

#include "palomir/catalog/write_gate.hpp"

namespace palomir::catalog::detail {

// Holds a write gate for the life of the object: one step or one script.
class GatePass {
  public:
    explicit GatePass(WriteGate& gate) : gate_(gate) { gate_.enter(); }
    ~GatePass() { gate_.leave(); }
    GatePass(const GatePass&) = delete;
    GatePass& operator=(const GatePass&) = delete;

  private:
    WriteGate& gate_;
};

}  // namespace palomir::catalog::detail
