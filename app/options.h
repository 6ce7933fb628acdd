#pragma once

#include <cstddef>
#include <cstdint>

/// Ids of the command-line options; rows of one option's spellings share an id.
enum eOptionIdentificationTag : int {
    OPTION_ID_DEBUGMSG = 2,
    OPTION_ID_FORCE = 4,
    OPTION_ID_HELP = 5,
    OPTION_ID_IMAGE = 6,
    OPTION_ID_LOG = 7,
    OPTION_ID_VERSION = 10,
    OPTION_ID_URI = 11,
    OPTION_ID_CIPHER = 12,
    OPTION_ID_LAN_IF = 13,
    OPTION_ID_HOST = 14,
    OPTION_ID_USER = 15,
    OPTION_ID_PASSWORD = 16,
    OPTION_ID_RETRY_COUNT = 17,
    OPTION_ID_RETRY_INTERVAL = 18,
    OPTION_ID_DELAY_TIME = 19,
    OPTION_ID_ENTITY = 20,
    OPTION_ID_FORCE_EXECUTE = 21,
    OPTION_ID_INSTALL_OPTIONS = 22,
    OPTION_ID_END = 23,  ///< the row that ends the option table
};

/// Whether an option takes a value.
enum eOptionKindTag : int {
    OPTION_KIND_VALUE_REQUIRED = 1,
    OPTION_KIND_NO_VALUE = 3,
};

/// Outcome of checking one argument or the whole command line.
enum eOptionReturnCodeTag : int {
    OPTION_VALID = 0,
    OPTION_NO_OPTION = 1,
    OPTION_INVALID = 2,
    OPTION_DUPLICATE = 3,
    OPTION_NEEDS_DEPENDENCY = 4,
    OPTION_INSUFFICIENT = 5,
    OPTION_PROPERTY_INVALID = 6,
    OPTION_PROPERTY_INVALID_CHARACTER = 7,
    OPTION_PROPERTY_INVALID_FORMAT = 8,
    OPTION_PROPERTY_OUT_OF_RANGE = 9,
    OPTION_PROPERTY_NOT_ALLOWED = 10,
    OPTION_PROPERTY_REQUIRED = 11,
};

/// Kinds of help text.
enum eHelpTypeTag : int {
    HELP_TYPE_NORMAL = 1,
    HELP_TYPE_NONE = 2,
    HELP_TYPE_USAGE = 5,
};

/// Size of an option name field, terminator included.
constexpr size_t OPTION_NAME_SIZE = 32;
/// Size of the buffer that holds one argument (at most 255 characters) or a file name.
constexpr size_t ARGUMENT_BUFFER_SIZE = 256;

/// One row of the option table.
struct sArgumentRuleTag {
    char achName[OPTION_NAME_SIZE];
    eOptionIdentificationTag eId;
    eOptionKindTag eKind;
};

/// Whether an option was given, and whether with a non-empty value.
struct sOptionPropertyTag {
    bool bGiven;
    bool bGivenWithValue;
};

/// 1 = -f/-force: no prompts, the BMC is reset after the update.
extern int32_t G_ForceUpdateFlag;

/// The option table, ended by a row with an empty name.
extern const sArgumentRuleTag G_asArgumentRuleList[];
/// The given-flags of every option id; all false at the start of a parse.
extern sOptionPropertyTag G_sOptionPropertySet[OPTION_ID_END + 1];

/// The option-table row of the name, or null.
const sArgumentRuleTag* FindArgumentRule(const char* pchName, size_t uNameLength);
/// The given-flags of one option.
sOptionPropertyTag GetOneOptionProerty(eOptionIdentificationTag eId);
/// Clears every given-flag.
void ResetOptionProperties();
/// True when the option was given.
bool IsOptionGiven(eOptionIdentificationTag eId);
/// The text of an option return code.
const char* GetOptionReturnCodeString(int iCode);
/// The option return code for a save operation's result: 9 format, 10 range, else valid.
int MapOptionReturnCode(int iSaveResult);

/// The whole parse: 0 (go on), 7 (help or version printed) or 8 (option error reported).
int ParseCommandArguments(int iArgc, char** ppchArgv, char** ppchImageFileNames,
                          int* piImageFileCount);
/// Validates and applies one argument; an eOptionReturnCodeTag.
int ReadValidateOneArgument(const char* pchArgument, char** ppchImageFileNames,
                            int* piImageFileCount, char* pchLogPath);
/// The cross-option rules; on a failure the offending option's name may be written to the buffer.
int CheckOptionDependency(char* pchArgumentBuffer);
/// Help, version, header, update mode and output mode: 0 or 7.
int SetFwUpdateByCommandArguments(char** ppchImageFileNames, int iImageFileCount);
/// Notes the given options that had no effect.
void CheckOptionCombination();

/// The version header when bVersion is true, else the plain header.
void DisplayUtilityHeader(bool bVersion);
/// Type 5 prints the usage block, type 2 nothing, any other the help rows of that type.
void DisplayHelpMessage(int iHelpType);
