#pragma once

#include "app/options.h"

/// Room for one help line, terminator included.
constexpr int HELP_TEXT_SIZE = 128;

/// One line of the option help.
struct sHelpTextTag {
    eHelpTypeTag eType;
    char achText[HELP_TEXT_SIZE];
};

/// The option help, ended by a row with an empty text.
extern const sHelpTextTag G_asHelpList[];
