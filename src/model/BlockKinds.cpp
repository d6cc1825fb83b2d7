/*
 * Keeps, for each block kind number, a name and a display format made of a title and a details
 * line, and groups kinds for callers. kNames and kFormats are both indexed by the kind number, so
 * a kind's name and format share a position. The enumerators used below, such as romblock or
 * rampage8block, must match those positions. Lookups outside 0..kBlockKindCount-1 give empty
 * results. KindFormatText joins every format once and hands out references to the cached strings,
 * and the RAM page helpers convert between page numbers 0 to 63 and the two runs of page kinds.
 */
#include "model/BlockKinds.h"

#include <array>

namespace kv {
namespace {

// Position is the kind number: noblock is 0, rampage0block to rampage7block are 24 to 31,
// rampage8block to rampage63block are 174 to 229, and mappositiondata at 287 is last, matching the
// numbered entries of kFormats. Inserting or removing a name shifts every later kind and breaks
// the pairing with kFormats and the offsets in RamPageKind, so the two tables have to change
// together.
constexpr std::array<std::string_view, kBlockKindCount> kNames = {
    "noblock",
    "tapeprogramheader",
    "tapeprogramlineheader",
    "tapenumheader",
    "tapealphaheader",
    "tapebyteheader",
    "tapescreensheader",
    "mdrprintheader",
    "tapebrokenheader",
    "romblock",
    "screensblock",
    "sysvarblock",
    "channelblock",
    "programblock",
    "varsblock",
    "stacksblock",
    "mcodeblock",
    "udgblock",
    "standardblock",
    "customblock",
    "brokenblock",
    "brokencustomblock",
    "fragmentblock",
    "tzxpuredata",
    "rampage0block",
    "rampage1block",
    "rampage2block",
    "rampage3block",
    "rampage4block",
    "rampage5block",
    "rampage6block",
    "rampage7block",
    "warajevotonesampleblock",
    "sltlevelblock",
    "sltborderblock",
    "tzxpauseblock",
    "tzxstopblock",
    "tzxpuretone",
    "tzxpulsesequence",
    "tzxdirectrecording",
    "tzxc64block",
    "tzxc64turboblock",
    "tzxgroupstartblock",
    "tzxgroupendblock",
    "tzxjumpblock",
    "tzxloopstartblock",
    "tzxloopendblock",
    "tzxcallblock",
    "tzxreturnblock",
    "tzxselectionblock",
    "tzxstoptape48kblock",
    "tzxtextblock",
    "tzxmessageblock",
    "tzxarchiveblock",
    "tzxhardwareblock",
    "tzxemulationblock",
    "tzxcustominfoblock",
    "tzxsnapshotblock",
    "tzxskipblock",
    "tzxpoketrainerlist",
    "tzxtrainerblock",
    "tzxpokeblock",
    "tzxasciiblock",
    "tzxscrivelblock",
    "tzxpictureblock",
    "tzxseparatescreensblock",
    "tzxturbodata",
    "szxcreatorblock",
    "szxmultifaceblock",
    "szxembeddedtapeblock",
    "szxlinkedtapeblock",
    "szxinterface2block",
    "szxinterface1block",
    "szxlinkedcartridgeblock",
    "szxlinkeddskblock",
    "tapecustomheader",
    "standardloader",
    "standardscreenloader",
    "turboloader",
    "turboscreenloader",
    "betabasicloader",
    "szxbeta128block",
    "szxembeddedbeta128diskblock",
    "szxlinkedbeta128diskblock",
    "szxgeneralsoundblock",
    "szxgeneralsoundrampage",
    "reg1info",
    "reg2info",
    "reg3info",
    "pcinfo",
    "iminfo",
    "iff1info",
    "iff2info",
    "borderinfo",
    "rreginfo",
    "ldirinfo",
    "videosyncinfo",
    "z80switch",
    "joystickmap",
    "joystickinfo",
    "out7ffdinfo",
    "outfffdinfo",
    "ayregsinfo",
    "hardwaretype",
    "writeprotection",
    "volumelabel",
    "sempokeinfo",
    "semswitch",
    "snaswitch",
    "spswitch",
    "zxswitch",
    "rawswitch",
    "commonversioninfo",
    "szxswitch",
    "szxoutfeinfo",
    "szxmicrospeechinfo",
    "szxspecdruminfo",
    "szxkeyboardspecialinfo",
    "szxjoystickspecialinfo",
    "szxmouseinfo",
    "szxplus3info",
    "szxtimexCLDregsinfo",
    "szxgschannelvolumes",
    "szxgschanneloutputs",
    "szxcovoxinfo",
    "commonfiletypeinfo",
    "commonfileinfo",
    "mdrprogramheader",
    "mdrprogramlineheader",
    "mdrnumheader",
    "mdralphaheader",
    "mdrbyteheader",
    "mdrscreensheader",
    "dskprogramheader",
    "dskprogramlineheader",
    "dsknumheader",
    "dskalphaheader",
    "dskbyteheader",
    "dskscreensheader",
    "dskcustomheader",
    "dskbrokenheader",
    "dskheaderless",
    "extendeddatablock",
    "extendedfragmentblock",
    "commondiskcreatorinfo",
    "commondisktypeinfo",
    "commondisksidesinfo",
    "commondisktracksinfo",
    "commondisksectorinfo",
    "commondiskblocksinfo",
    "commondiskreservedinfo",
    "commondiskfatinfo",
    "dskformat_180k_plus3",
    "dskformat_720k_plus3",
    "imageformatdescription",
    "colouredcharmap",
    "transparentcharmap",
    "dskformat_180k_CPCdata",
    "dskformat_180k_CPCsystem",
    "metablock",
    "trdprogramheader",
    "trdprogramlineheader",
    "trdnumheader",
    "trdalphaheader",
    "trdbyteheader",
    "trdscreensheader",
    "trdcustomheader",
    "trdprintheader",
    "trdformat_ds80tracks",
    "trdformat_ds40tracks",
    "trdformat_ss80tracks",
    "trdformat_ss40tracks",
    "out1ffdinfo",
    "outeff7info",
    "rampage8block",
    "rampage9block",
    "rampage10block",
    "rampage11block",
    "rampage12block",
    "rampage13block",
    "rampage14block",
    "rampage15block",
    "rampage16block",
    "rampage17block",
    "rampage18block",
    "rampage19block",
    "rampage20block",
    "rampage21block",
    "rampage22block",
    "rampage23block",
    "rampage24block",
    "rampage25block",
    "rampage26block",
    "rampage27block",
    "rampage28block",
    "rampage29block",
    "rampage30block",
    "rampage31block",
    "rampage32block",
    "rampage33block",
    "rampage34block",
    "rampage35block",
    "rampage36block",
    "rampage37block",
    "rampage38block",
    "rampage39block",
    "rampage40block",
    "rampage41block",
    "rampage42block",
    "rampage43block",
    "rampage44block",
    "rampage45block",
    "rampage46block",
    "rampage47block",
    "rampage48block",
    "rampage49block",
    "rampage50block",
    "rampage51block",
    "rampage52block",
    "rampage53block",
    "rampage54block",
    "rampage55block",
    "rampage56block",
    "rampage57block",
    "rampage58block",
    "rampage59block",
    "rampage60block",
    "rampage61block",
    "rampage62block",
    "rampage63block",
    "commonrambankinfo",
    "state74ls259info",
    "szxplusdinfo",
    "szxplusdromblock",
    "szxsimpleideinfo",
    "szxembeddedplusdiskblock",
    "szxlinkedplusdiskblock",
    "szxZXATASPrampage",
    "szxZXATASPblock",
    "szxcompactflash",
    "szxcompactflashrampage",
    "szxtimexrampage",
    "cswrecordingblock",
    "tzxgeneralizedsync",
    "tzxpilotsyncsymbols",
    "tzxpilotsyncdatastream",
    "tzxgeneralizeddata",
    "tzxdatasymbols",
    "tzxdatastream",
    "cswsetsignallevel",
    "commondescription",
    "quillmarkdocument",
    "tzxgenericpulses",
    "pzxpauseblock",
    "pzxdatablock",
    "browsepoint",
    "tzxgeneralizeddatablock",
    "mgtprogramheader",
    "mgtprogramlineheader",
    "mgtnumheader",
    "mgtalphaheader",
    "mgtbyteheader",
    "mgtbyteautostartheader",
    "mgtscreensheader",
    "mgtcustomheader",
    "mgt48ksnapshotheader",
    "mgt128ksnapshotheader",
    "mgtopentypeheader",
    "mgtformat",
    "imgformat",
    "mgtscreensautostartheader",
    "mgtexecuteheader",
    "mgtunidossubdir",
    "mgtcreateheader",
    "mgtsamfile",
    "remlinecode",
    "datalinecode",
    "ulapluspalette",
    "ulaplusreginfo",
    "timexhicolorscreensblock",
    "timexhiresscreensblock",
    "outffinfo",
    "ctileblock",
    "mltscreensblock",
    "btileblock",
    "pixelsscreenblock",
    "filecontent",
    "mappositiondata"};

// Title and details of every kind. The texts are part of the data model: block
// values are read back from a record by matching it against these formats, so
// every character counts.
struct RawFormat {
  // The first line shown for a block. It may be empty (kind 0) and may hold conversions, as the
  // name in PROGR "%s". With a precision a number is zero-padded, so Jump to block %4.4d shows 12
  // as 0012.
  const char* title;
  // The second line; an empty text means the kind has no details, and Format then adds no NUL
  // separator. Register formats use %2.2x and %4.4x, so a PC of 0x1F shows as PC:001F in
  // upper-case hex.
  const char* details;
};
constexpr RawFormat kFormats[kBlockKindCount] = {
    {"", ""},  // 0
    {"PROGR \"%s\"", "Prog:%d;  Vars:%d"},  // 1
    {"PROGR \"%s\" LINE %d", "Prog:%d;  Vars:%d"},  // 2
    {"DATA# \"%s\"", "%s;  Len:%d"},  // 3
    {"DATA$ \"%s\"", "%s;  Len:%d"},  // 4
    {"BYTES \"%s\" CODE %d,%d", ""},  // 5
    {"BYTES \"%s\" SCREEN$", ""},  // 6
    {"PRINT \"%s\"", ""},  // 7
    {"BROKEN HEADER \"%s\"", "Type:%d;  Len:%d;  Param1:%d;  Param2:%d;  Parity:%d"},  // 8
    {"  ROM data", ""},  // 9
    {"  Screen data", ""},  // 10
    {"  System variables", ""},  // 11
    {"  Channel information", ""},  // 12
    {"  Program data", ""},  // 13
    {"  Variables data", ""},  // 14
    {"  Basic stacks", ""},  // 15
    {"  MCode data", ""},  // 16
    {"  UDG data", ""},  // 17
    {"  Standard data", ""},  // 18
    {"  Custom data", "Flag:%d"},  // 19
    {"  Broken standard data", "Parity:%d"},  // 20
    {"  Broken custom data", "Flag:%d;  Parity:%d"},  // 21
    {"  Fragment data", ""},  // 22
    {"  - Pure data addition", "0-Bit pulse length:%d;  1-Bit pulse length:%d;  Last bits:%d"},  // 23
    {"  RAM page 0", ""},  // 24
    {"  RAM page 1", ""},  // 25
    {"  RAM page 2", ""},  // 26
    {"  RAM page 3", ""},  // 27
    {"  RAM page 4", ""},  // 28
    {"  RAM page 5", ""},  // 29
    {"  RAM page 6", ""},  // 30
    {"  RAM page 7", ""},  // 31
    {"  Tone sample data", "Freq:%d;  Lastbits:%d"},  // 32
    {"  Level data", "Level:%d"},  // 33
    {"  Border colour", "Border:%d"},  // 34
    {"  Pause", "Delay in ms:%d"},  // 35
    {"  Stop the tape", ""},  // 36
    {"  Pure tone", "Pulses count:%d;  T-State length:%d"},  // 37
    {"  Pulse sequence", "Pulses count:%d"},  // 38
    {"  Direct recording", "T-States per sample:%d;  Lastbits:%d"},  // 39
    {"  C64 ROM data", "Pilot tone pulses:%d;  Pilot tone waves:%d;  1st sync pulses:%d;  2nd sync pulses:%d;  1st 0-bit pulses:%d;  2nd 0-bit pulses:%d;  1st 1-bit pulses:%d;  2nd 1-bit pulses:%d;  XOR checksum bit:%s;  1st finish byte pulses:%d;  2nd finish byte pulses:%d;  1st finish data pulses:%d;  2nd finish data pulses:%d;  Trailing tone pulses:%d;  Trailing tone waves:%d;  Last bits:%d;  Data endianess:%s"},  // 40
    {"  C64 turbo data", "0-Bit pulses:%d;  1-Bit pulses:%d;  Additional bits:%d;  Playing bits type:%s;  Value of bits:%d;  Lead-in bytes:%d;  Lead-in byte:%d;  Last bits:%d;  Data endianess:%s;  Trailing bytes:%d;  Trailing byte:%d"},  // 41
    {"Group Start", "\"%s\""},  // 42
    {"Group End", ""},  // 43
    {"  Jump to block %4.4d", ""},  // 44
    {"Loop %d times", ""},  // 45
    {"Loop End", ""},  // 46
    {"  Call block %4.4d", ""},  // 47
    {"  Return", ""},  // 48
    {"  Select block %4.4d", "Title:\"%s\""},  // 49
    {"  Stop tape at 48k", ""},  // 50
    {"  Text", "\"%s\""},  // 51
    {"  Message", "\"%s\";  Display time in s:%d"},  // 52
    {"  Archive info \"%s\"", "\"%s\""},  // 53
    {"  Hardware info \"%s\"", "\"%s\";  \"%s\""},  // 54
    {"  Emulation info \"%s\"", "%s"},  // 55
    {"  Custom info \"%s\"", ""},  // 56
    {"  Snapshot data", "Type:%s"},  // 57
    {"  Skip", ""},  // 58
    {"  POKE Trainer list", "\"%s\""},  // 59
    {"  - Trainer %d", "\"%s\""},  // 60
    {"    - POKE %d,%s", "RAM page:%s;  Old value:%s"},  // 61
    {"  Instructions", ""},  // 62
    {"  Scrivel text", "\"%s\""},  // 63
    {"  Picture data", "\"%s\";  Type:%s"},  // 64
    {"  Screen data", "\"%s\";  Border:%d"},  // 65
    {"  - Turbo data addition", "Pilot pulse length:%d;  1st sync pulses:%d;  2nd sync pulses:%d;  0-Bit pulse length:%d;  1-Bit pulse length:%d;  Pilot tone pulses:%d;  Last bits:%d"},  // 66
    {"  Creator", "Name:\"%s\";  Version:%s"},  // 67
    {"  Multiface", "Type:%s;  Paged:%s;  Software lockout:%s;  Red button disabled:%s;  Disabled:%s;  Write over ROM:%s"},  // 68
    {"  Embedded tape", "Extension:\"%s\";  Current block:%d"},  // 69
    {"  Linked tape", "File:\"%s\";  Current block:%d"},  // 70
    {"  Interface 2 ROM", ""},  // 71
    {"  Interface 1 ROM", ""},  // 72
    {"  Microdrive cartridge", "%s"},  // 73
    {"  Disk image", "%s"},  // 74
    {"CUSTOM HEADER \"%s\"", "Type:%d;  Len:%d;  Param1:%d;  Param2:%d"},  // 75
    {"", ""},  // 76
    {"", ""},  // 77
    {"", ""},  // 78
    {"", ""},  // 79
    {"", ""},  // 80
    {"  Beta 128 interface", "%s"},  // 81
    {"  Embedded Beta 128 disk", "%s"},  // 82
    {"  Linked Beta 128 disk", "%s"},  // 83
    {"  General Sound ROM", ""},  // 84
    {"  General Sound RAM page", "Page:%d"},  // 85
    {"  Registers", "A :%2.2x  F :%2.2x  BC :%4.4x  DE :%4.4x  HL :%4.4x"},  // 86
    {"  Registers", "A\xB4"":%2.2x  F\xB4"":%2.2x  BC\xB4"":%4.4x  DE\xB4"":%4.4x  HL\xB4"":%4.4x"},  // 87
    {"  Registers", "I :%2.2x  R :%2.2x  IX :%4.4x  IY :%4.4x  SP :%4.4x"},  // 88
    {"  Program counter", "PC:%4.4x"},  // 89
    {"  Interrupt mode", "IM:%1x"},  // 90
    {"  Interrupt flipflop 1", "IFF1:%1x"},  // 91
    {"  Interrupt flipflop 2", "IFF2:%1x"},  // 92
    {"  Border colour", "Border:%d"},  // 93
    {"  R register emulation", "%s"},  // 94
    {"  LDIR emulation", "%s"},  // 95
    {"  Video synchronisation", "%s"},  // 96
    {"  %s", "%s"},  // 97
    {"  %s", "%s"},  // 98
    {"  Joystick", "%s"},  // 99
    {"  Last OUT to port 7FFDh", "Value:%2.2x"},  // 100
    {"  Last OUT to port FFFDh", "Value:%2.2x"},  // 101
    {"  AY registers", "%s"},  // 102
    {"  Hardware", "%s"},  // 103
    {"  Write-protection", "%s"},  // 104
    {"  Volume label:\"%s\"", ""},  // 105
    {"  POKE", "Address:%d;  Value:%d"},  // 106
    {"  %s", "%s"},  // 107
    {"  %s", "%s"},  // 108
    {"  %s", "%s"},  // 109
    {"  %s", "%s"},  // 110
    {"  %s", "%s"},  // 111
    {"  Version", "%s"},  // 112
    {"  %s", "%s"},  // 113
    {"  Last OUT to port FEh", "Value:%2.2x"},  // 114
    {"  Currah microSpeech", "Paged:%s"},  // 115
    {"  SpecDrum", "Volume:%d"},  // 116
    {"  Keyboard", "Issue 2:%s;  Joystick emulation:%s"},  // 117
    {"  Joystick %s", "%s"},  // 118
    {"  Mouse", "Type:%s;  Control registers:%s"},  // 119
    {"  +3 disk drives", "Drives:%d;  Motor on:%s"},  // 120
    {"  Timex SCLD registers", "Port F4h:%2.2x;  Port FFh:%2.2x"},  // 121
    {"  - Channel volumes", "%s"},  // 122
    {"  - Channel outputs", "%s"},  // 123
    {"  Covox", "Amplitude:%d"},  // 124
    {"FILE TYPE", "%s"},  // 125
    {"FILE INFO", "Format:%s,  CRC:%s,  Size:%d"},  // 126
    {"PROGR \"%s\"", "Prog:%d;  Vars:%d"},  // 127
    {"PROGR \"%s\" LINE %d", "Prog:%d;  Vars:%d"},  // 128
    {"DATA# \"%s\"", "%s;  Len:%d"},  // 129
    {"DATA$ \"%s\"", "%s;  Len:%d"},  // 130
    {"BYTES \"%s\" CODE %d,%d", ""},  // 131
    {"BYTES \"%s\" SCREEN$", ""},  // 132
    {"PROGR \"%s\"", "Prog:%d;  Vars:%d;  Attr:\"%s\""},  // 133
    {"PROGR \"%s\" LINE %d", "Prog:%d;  Vars:%d;  Attr:\"%s\""},  // 134
    {"DATA# \"%s\"", "%s;  Len:%d;  Attr:\"%s\""},  // 135
    {"DATA$ \"%s\"", "%s;  Len:%d;  Attr:\"%s\""},  // 136
    {"BYTES \"%s\" CODE %d,%d", "Attr:\"%s\""},  // 137
    {"BYTES \"%s\" SCREEN$", "Attr:\"%s\""},  // 138
    {"CUSTOM HEADER \"%s\"", "Type:%d;  Len:%d;  Param1:%d;  Param2:%d;  Attr:\"%s\""},  // 139
    {"BROKEN HEADER \"%s\"", "Type:%d;  Len:%d;  Param1:%d;  Param2:%d;  Parity:%d;  Attr:\"%s\""},  // 140
    {"HEADERLESS \"%s\"", "Attr:\"%s\""},  // 141
    {"  Extended data", ""},  // 142
    {"  Extended fragment data", ""},  // 143
    {"  Creator data", "Name:\"%s\""},  // 144
    {"  Disk format (type)", "Type:\"%s\""},  // 145
    {"  Disk format (sides)", "Sides:%d"},  // 146
    {"  Disk format (tracks)", "Tracks per side:%d"},  // 147
    {"  Disk format (sectors)", "Sectors per track:%d;  Sector size:%d"},  // 148
    {"  Disk specification (blocks)", "Block size:%d; Max blocks:%d"},  // 149
    {"  Disk specification (reserved)", "Reserved size:%d;  Reserved tracks:%d"},  // 150
    {"  Disk specification (FAT)", "FAT size:%d;  Max FAT entries:%d"},  // 151
    {"", ""},  // 152
    {"", ""},  // 153
    {"  Image format", "X-Pixels:%d;  Y-Pixels:%d"},  // 154
    {"  Coloured character map \"%s\"", "X-chars:%d;  Y-chars:%d"},  // 155
    {"  Transparent character map \"%s\"", "X-chars:%d;  Y-chars:%d"},  // 156
    {"", ""},  // 157
    {"", ""},  // 158
    {"META BLOCK", "Title:\"%s\""},  // 159
    {"PROGR \"%s\"", "Prog:%d;  Vars:%d"},  // 160
    {"PROGR \"%s\" LINE %d", "Prog:%d;  Vars:%d"},  // 161
    {"DATA# \"%s\"", "%s;  Len:%d"},  // 162
    {"DATA$ \"%s\"", "%s;  Len:%d"},  // 163
    {"BYTES \"%s\" CODE %d,%d", ""},  // 164
    {"BYTES \"%s\" SCREEN$", ""},  // 165
    {"CUSTOM HEADER \"%s\"", "Type:%s;  Len:%d;  Param1:%d;  Param2:%s"},  // 166
    {"PRINT \"%s\"", "Extent:%s;  Len:%d"},  // 167
    {"", ""},  // 168
    {"", ""},  // 169
    {"", ""},  // 170
    {"", ""},  // 171
    {"  Last OUT to port 1FFDh", "Value:%2.2x"},  // 172
    {"  Last OUT to port EFF7h", "Value:%2.2x"},  // 173
    {"  RAM page 8", ""},  // 174
    {"  RAM page 9", ""},  // 175
    {"  RAM page 10", ""},  // 176
    {"  RAM page 11", ""},  // 177
    {"  RAM page 12", ""},  // 178
    {"  RAM page 13", ""},  // 179
    {"  RAM page 14", ""},  // 180
    {"  RAM page 15", ""},  // 181
    {"  RAM page 16", ""},  // 182
    {"  RAM page 17", ""},  // 183
    {"  RAM page 18", ""},  // 184
    {"  RAM page 19", ""},  // 185
    {"  RAM page 20", ""},  // 186
    {"  RAM page 21", ""},  // 187
    {"  RAM page 22", ""},  // 188
    {"  RAM page 23", ""},  // 189
    {"  RAM page 24", ""},  // 190
    {"  RAM page 25", ""},  // 191
    {"  RAM page 26", ""},  // 192
    {"  RAM page 27", ""},  // 193
    {"  RAM page 28", ""},  // 194
    {"  RAM page 29", ""},  // 195
    {"  RAM page 30", ""},  // 196
    {"  RAM page 31", ""},  // 197
    {"  RAM page 32", ""},  // 198
    {"  RAM page 33", ""},  // 199
    {"  RAM page 34", ""},  // 200
    {"  RAM page 35", ""},  // 201
    {"  RAM page 36", ""},  // 202
    {"  RAM page 37", ""},  // 203
    {"  RAM page 38", ""},  // 204
    {"  RAM page 39", ""},  // 205
    {"  RAM page 40", ""},  // 206
    {"  RAM page 41", ""},  // 207
    {"  RAM page 42", ""},  // 208
    {"  RAM page 43", ""},  // 209
    {"  RAM page 44", ""},  // 210
    {"  RAM page 45", ""},  // 211
    {"  RAM page 46", ""},  // 212
    {"  RAM page 47", ""},  // 213
    {"  RAM page 48", ""},  // 214
    {"  RAM page 49", ""},  // 215
    {"  RAM page 50", ""},  // 216
    {"  RAM page 51", ""},  // 217
    {"  RAM page 52", ""},  // 218
    {"  RAM page 53", ""},  // 219
    {"  RAM page 54", ""},  // 220
    {"  RAM page 55", ""},  // 221
    {"  RAM page 56", ""},  // 222
    {"  RAM page 57", ""},  // 223
    {"  RAM page 58", ""},  // 224
    {"  RAM page 59", ""},  // 225
    {"  RAM page 60", ""},  // 226
    {"  RAM page 61", ""},  // 227
    {"  RAM page 62", ""},  // 228
    {"  RAM page 63", ""},  // 229
    {"  Paged RAM banks", "0000h:%s;  4000h:%s;  8000h:%s;  C000h:%s"},  // 230
    {"  SamRam 74LS259 state", "Value:%2.2x"},  // 231
    {"  +D interface", "%s"},  // 232
    {"  +D ROM", ""},  // 233
    {"  Simple IDE interface", "Enabled:%s"},  // 234
    {"  Embedded +D disk", "%s"},  // 235
    {"  Linked +D disk", "%s"},  // 236
    {"  ZXATASP RAM page", "Page:%d"},  // 237
    {"  ZXATASP interface", "%s"},  // 238
    {"  ZXCF interface", "%s"},  // 239
    {"  ZXCF RAM page", "Page:%d"},  // 240
    {"  Timex memory page", "Read:%s;  Write:%s;  Bank:%s;  Page:%d"},  // 241
    {"  CSW recording", "Sampling rate:%d;  Pulses:%d"},  // 242
    {"  Generalized pilot/sync", "Total symbols:%d;  Max pulses per symbol:%d"},  // 243
    {"  - Pilot/Sync symbol #%d", "Polarity:%s;  Pulse lengths:%s"},  // 244
    {"  - Pilot/Sync data stream", "%s"},  // 245
    {"  Generalized data", "Total symbols:%d;  Max pulses per symbol:%d;  Total bits:%d;  Bits per symbol:%d"},  // 246
    {"  - Data symbol #%d", "Polarity:%s;  Pulse lengths:%s"},  // 247
    {"  - Data stream", ""},  // 248
    {"  Set signal level", "Signal level:%s"},  // 249
    {"  Description", "\"%s\""},  // 250
    {"  Quillmark document", "\"%s\""},  // 251
    {"  Sequence of pulses", "%s"},  // 252
    {"  Pause", "Delay in ms:%d;  Initial signal level:%s"},  // 253
    {"  Data stream (Last bits:%d;  Extra pulse:%d)", "0-Bit pulses:%s;  1-Bit pulses:%s;  Initial signal level:%s"},  // 254
    {"  Browse point", "%s"},  // 255
    {"", ""},  // 256
    {"PROGR \"%s\"", "Prog:%d;  Vars:%d;  Attr:\"%s\";  Memory addr:%d"},  // 257
    {"PROGR \"%s\" LINE %d", "Prog:%d;  Vars:%d;  Attr:\"%s\";  Memory addr:%d"},  // 258
    {"DATA# \"%s\"", "%s;  Len:%d;  Attr:\"%s\";  Memory addr:%d"},  // 259
    {"DATA$ \"%s\"", "%s;  Len:%d;  Attr:\"%s\";  Memory addr:%d"},  // 260
    {"BYTES \"%s\" CODE %d,%d", "Attr:\"%s\""},  // 261
    {"BYTES \"%s\" CODE %d,%d", "Attr:\"%s\";  Autostart addr:%d"},  // 262
    {"BYTES \"%s\" SCREEN$", "Attr:\"%s\""},  // 263
    {"CUSTOM HEADER \"%s\"", "File type:%s;  Type:%d;  Len:%d;  Param1:%d;  Param2:%d;  Param3:%d;  Attr:\"%s\""},  // 264
    {"48K SNAPSHOT \"%s\"", "Attr:\"%s\""},  // 265
    {"128K SNAPSHOT \"%s\"", "Attr:\"%s\""},  // 266
    {"OPENTYPE \"%s\"", "Len:%d;  Attr:\"%s\""},  // 267
    {"", ""},  // 268
    {"", ""},  // 269
    {"BYTES \"%s\" SCREEN$", "Attr:\"%s\";  Autostart addr:%d"},  // 270
    {"EXECUTE \"%s\"", "Attr:\"%s\""},  // 271
    {"SUBDIRECTORY \"%s\"", "Capacity:%d;  Attr:\"%s\""},  // 272
    {"CREATE \"%s\"", "Len:%d;  Attr:\"%s\""},  // 273
    {"SAM FILE \"%s\"", "File type:%s;  Len:%d;  Attr:\"%s\""},  // 274
    {"", ""},  // 275
    {"", ""},  // 276
    {"  ULAplus palette", ""},  // 277
    {"  ULAplus registers", "Enabled:%s;  Current register:%d"},  // 278
    {"  Timex hi-colour screen data", ""},  // 279
    {"  Timex hi-res screen data", ""},  // 280
    {"  Last OUT to port FFh", "Value:%2.2x"},  // 281
    {"  ctile data", ""},  // 282
    {"  Multicolour screen data", ""},  // 283
    {"  btile data", ""},  // 284
    {"  Screen pixel data", ""},  // 285
    {"  File content", ""},  // 286
    {"  Map positions", "%s"},  // 287
};

// The tape, mdr, dsk, trd and mgt kinds for program, program with LINE, bytes and screens headers,
// plus the mgt autostart bytes and screens headers 262 and 270, 22 entries in all. DATA#, DATA$,
// PRINT, custom and broken headers are not listed. The order does not matter, since IsHeaderKind
// scans the whole list.
constexpr int kHeaderKinds[] = {1,   2,   5,   6,   133, 134, 137, 138, 127, 128, 131,
                                132, 160, 161, 164, 165, 257, 258, 261, 262, 263, 270};

}  // namespace

// Valid kinds give a view of a literal that lasts for the whole program; negative numbers and
// those from kBlockKindCount up give an empty view.
std::string_view BlockKindName(int kind) {
  // The test runs before the cast to size_t, so a negative kind cannot wrap to a huge index.
  if (kind < 0 || kind >= kBlockKindCount) return {};
  return kNames[static_cast<size_t>(kind)];
}

// Title and details are joined by one NUL character: kind 35 gives "  Pause", NUL, "Delay in
// ms:%d". Kind 9, whose details are empty, gives its title alone, and kind 0 gives an empty
// string.
std::string TKindFormat::Format() const {
  std::string text(Title);
  // Only empty details drop the separator, so a kind with details always carries the NUL even when
  // its title is empty.
  if (!Details.empty()) {
    // The NUL is a real character of the string, so the result must be handled by its length and
    // not as a C string.
    text += '\0';
    text += Details;
  }
  return text;
}

// Gives the title and details of the table entry; kinds outside the table get a value-initialised
// TKindFormat.
TKindFormat KindFormat(int kind) {
  // Checked first because kFormats is a plain array indexed without bounds checks.
  if (kind < 0 || kind >= kBlockKindCount) return {};
  // Both texts come from one entry, so they always belong to the same kind.
  return {kFormats[kind].title, kFormats[kind].details};
}

// Returns a reference to a string built on the first call and kept for the rest of the program, so
// repeated lookups allocate nothing. The static table is initialised exactly once even if the
// first calls come from several threads.
const std::string& KindFormatText(int kind) {
  // Built once: every added block fills its kind's format.
  static const std::array<std::string, kBlockKindCount> texts = [] {
    // Built in a lambda so the table can stay const after its one-time fill.
    std::array<std::string, kBlockKindCount> t;
    // Every kind is filled, including those with empty formats, which get empty strings.
    for (int k = 0; k < kBlockKindCount; ++k) t[static_cast<size_t>(k)] = KindFormat(k).Format();
    return t;
  }();
  // One shared empty string, so out-of-range kinds also get a reference that stays valid.
  static const std::string none;
  // Uses the same 0..kBlockKindCount-1 bounds as BlockKindName.
  return (kind >= 0 && kind < kBlockKindCount) ? texts[static_cast<size_t>(kind)] : none;
}

// A linear scan over the 22 listed kinds; any other number, in range or not, gives false.
bool IsHeaderKind(int kind) {
  for (const int k : kHeaderKinds)
    if (k == kind) return true;
  return false;
}

// Kinds 66 and 23, whose titles read Turbo data addition and Pure data addition.
bool IsAdditionKind(int kind) { return kind == tzxturbodata || kind == tzxpuredata; }

// A range test on the enumerators: romblock to standardblock are positions 9 to 18, ROM data
// through Standard data, so custom, broken and fragment data blocks are not regions. It only holds
// while these kinds stay consecutive in both tables.
bool IsRegionKind(int kind) { return kind >= romblock && kind <= standardblock; }

// Maps a page to its kind through the two runs of page kinds; the offsets must match the positions
// of rampage0block and rampage8block in the tables.
int RamPageKind(int page) {
  // Pages 0 to 7 sit at kinds 24 to 31: page 3 gives 27, shown as RAM page 3.
  if (page >= 0 && page <= 7) return page + 24;
  // Pages 8 to 63 sit at kinds 174 to 229: page 40 gives 206, shown as RAM page 40.
  if (page >= 8 && page <= 63) return page + 166;
  // Pages below 0 or above 63 have no kind; noblock, kind 0, has empty formats.
  return noblock;
}

// The inverse of RamPageKind, tested by enumerator ranges rather than numbers, so its offsets must
// stay equal to the ones there.
int RamPageOfKind(int kind) {
  // rampage0block is 24, so rampage3block, kind 27, gives page 3.
  if (kind >= rampage0block && kind <= rampage7block) return kind - 24;
  // rampage8block is 174, so kind 206 gives page 40.
  if (kind >= rampage8block && kind <= rampage63block) return kind - 166;
  // Any kind outside both runs, including negative numbers, gives -1, which no page has.
  return -1;
}

}  // namespace kv
