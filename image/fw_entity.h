#pragma once

#include <cstdint>

/// The images the BMC updates, by the entity number given with -e and sent to the BMC.
enum eFwEntityTag : uint8_t {
    ENTITY_BMC = 0,
    ENTITY_BIOS = 1,
    ENTITY_PDB = 2,  ///< power distribution board
    ENTITY_FCB = 3,  ///< fan control board
    ENTITY_SDR = 4,
    ENTITY_CUSTOMER_DEFAULT = 5,
};
