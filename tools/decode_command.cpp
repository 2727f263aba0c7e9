// `vyko [options] IMAGE...`: options, the decode of each file and the output.
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "annotate.h"

#include "commands.h"
#include "decode_session.h"
#include "escape.h"
#include "image_loader.h"
#include "ordered_batch.h"
#include "progress.h"
#include "symbol_output.h"
#include "symbology_table.h"

namespace vyko {

namespace {

// Below this many files no progress line is shown.
constexpr size_t DECODE_PROGRESS_MIN_FILES = 10;

// What the command line asked for. The option handlers fill it during parsing; after that it is
// only read, by buildRequest and by the decodes on the worker threads. The three setting lists
// stay apart because buildRequest places them at different points of the request.
struct DecodeCommand {
    std::vector<PropertySetting> enables;
    std::vector<PropertySetting> options;
    std::vector<PropertySetting> sets; // --set, applied last
    // The four numbers and the label below count only when this is true.
    bool hasRegion = false;
    int32_t region[4] = {0, 0, 0, 0};
    std::string regionLabel;
    int dpi = CLI_DEFAULT_DPI;
    // handleMax changes this together with maxLabel, so that the label names the value in force.
    int64_t maxSymbols = CLI_DEFAULT_MAX_SYMBOLS;
    std::string maxLabel = "--max " + std::to_string(CLI_DEFAULT_MAX_SYMBOLS);
    LoaderLimits limits;
    bool json = false;
    bool bytes = false;         // --bytes: the data bytes escaped instead of the text
    bool noCheckDigit = false;  // --no-check-digit: EAN/UPC data without its check digit
    bool help = false;
    bool version = false;
    unsigned jobs = 0;          // -j N; 0: one thread per core
    std::string annotatePath;   // --annotate OUT.png
    std::vector<std::string> files;
};

// The file name that stands for standard input.
constexpr const char *DECODE_STDIN_NAME = "-";

// Properties that take an address or describe the image buffer: a number
// from the command line there would make the engine read or write memory
// that is not what it is told.
constexpr uint32_t DECODE_UNSETTABLE_PROPERTIES[] = {
    VYKO_PROP_DIAGNOSTICS_BLOCK, VYKO_PROP_RESULT_CALLBACK, VYKO_PROP_IMAGE_HEIGHT,
    VYKO_PROP_IMAGE_WIDTH,       VYKO_PROP_IMAGE_PIXELS,    VYKO_PROP_IMAGE_STRIDE,
    VYKO_PROP_PIXEL_FORMAT,      VYKO_PROP_REGION_OF_INTEREST,
};

// Both bounds are included. `value` may already hold the parsed number when the range test fails,
// so callers use it only after a true result.
bool parseRanged(const std::string &text, int64_t low, int64_t high, int64_t &value) {
    return parseInteger(text, value) && value >= low && value <= high;
}

// Gives text such as "--max 5", which travels with a setting to name the option it came from. The
// form is the same when the user wrote "--max=5".
std::string optionLabel(const char *name, const std::string &value) {
    return std::string(name) + " " + value;
}

// Each call starts a new list, so the last --symbologies wins and the first one replaces the "all"
// that parseDecodeCommand puts in. An unknown name leaves the list half filled, which does no harm
// because parsing ends there.
bool handleSymbologies(DecodeCommand &command, const std::string &value, std::string &error) {
    command.enables.clear();
    for (std::string_view name : splitList(value, ',')) {
        if (name == "all") {
            // "all" may stand among other names. "qr,all" lists QR twice, both times with the
            // value 1.
            for (const SymbologyChoice &choice : symbologyChoices()) {
                command.enables.push_back({choice.enableProperty, 1, optionLabel("--symbologies", value)});
            }
            continue;
        }
        const SymbologyChoice *choice = findSymbologyChoice(name);
        if (choice == nullptr) {
            error = "--symbologies " + value + ": unknown symbology '" + std::string(name) +
                    "' (known: code128, code39, itf, codabar, ean, qr, datamatrix, pdf417, all)";
            return false;
        }
        command.enables.push_back({choice->enableProperty, 1, optionLabel("--symbologies", value)});
    }
    return true;
}

bool handleMax(DecodeCommand &command, const std::string &value, std::string &error) {
    int64_t count = 0;
    if (!parseRanged(value, 1, 64, count)) {
        error = "--max " + value + ": expected a number from 1 to 64";
        return false;
    }
    command.maxSymbols = count;
    command.maxLabel = optionLabel("--max", value);
    return true;
}

bool handleDpi(DecodeCommand &command, const std::string &value, std::string &error) {
    int64_t dpi = 0;
    // The upper bound makes the cast to int below lossless.
    if (!parseRanged(value, 1, INT32_MAX, dpi)) {
        error = "--dpi " + value + ": expected a positive number";
        return false;
    }
    command.dpi = static_cast<int>(dpi);
    return true;
}

bool handleRotation(DecodeCommand &command, const std::string &value, std::string &error) {
    int64_t mode = 0;
    if (!parseRanged(value, 0, 2, mode)) {
        error = "--rotation " + value + ": expected 0 (as given), 1 (turned only) or 2 (turned when nothing found)";
        return false;
    }
    // Added, not replaced: a repeated --rotation leaves several entries, in the order given.
    command.options.push_back({VYKO_PROP_ROTATION_MODE, mode, optionLabel("--rotation", value)});
    return true;
}

bool handleRoi(DecodeCommand &command, const std::string &value, std::string &error) {
    const std::vector<std::string_view> pieces = splitList(value, ',');
    bool valid = pieces.size() == 4;
    // With a piece count other than four the loop never starts, so pieces[i] is always in range.
    // It also ends at the first piece that fails.
    for (size_t i = 0; valid && i < 4; ++i) {
        int64_t number = 0;
        // X and Y may be 0, while W and H need the smallest side the loader works with:
        // "0,0,64,64" passes and "0,0,63,64" does not.
        const int64_t low = i < 2 ? 0 : LOADER_MIN_SIDE;
        valid = parseRanged(std::string(pieces[i]), low, INT32_MAX, number);
        command.region[i] = static_cast<int32_t>(number);
    }
    if (!valid) {
        error = "--roi " + value + ": expected X,Y,W,H with X, Y >= 0 and W, H >= 64";
        return false;
    }
    // Set only after all four numbers have passed, since the loop stores them as it goes.
    command.hasRegion = true;
    command.regionLabel = optionLabel("--roi", value);
    return true;
}

bool isUnsettable(uint32_t id) {
    for (uint32_t refused : DECODE_UNSETTABLE_PROPERTIES) {
        if (refused == id) return true;
    }
    return false;
}

// Splits at the first '='. The form "--set=5=1" works too, because cursorTake cuts only at its
// first '=' and leaves "5=1" as the value.
bool handleSet(DecodeCommand &command, const std::string &value, std::string &error) {
    const size_t equals = value.find('=');
    int64_t id = 0, number = 0;
    // The test for npos has to come first, as the substr calls rely on a valid position. An empty
    // side, as in "5=", fails in parseInteger.
    if (equals == std::string::npos || !parseRanged(value.substr(0, equals), 0, UINT32_MAX, id) ||
        !parseRanged(value.substr(equals + 1), INT32_MIN, UINT32_MAX, number)) {
        error = "--set " + value + ": expected ID=VALUE with 32-bit numbers (decimal or 0x hex)";
        return false;
    }
    // Checked before anything is stored, so a refused property never reaches the request.
    if (isUnsettable(static_cast<uint32_t>(id))) {
        error = "--set " + value + ": this property takes an address or describes the image; it is set by the tool";
        return false;
    }
    // A value above INT32_MAX is the bit pattern of a negative 32-bit value.
    const int32_t word = static_cast<int32_t>(static_cast<uint32_t>(number));
    // The accepted range covers signed and unsigned spellings of a word: 0xFFFFFFFF and -1 are
    // both stored as -1.
    command.sets.push_back({static_cast<uint32_t>(id), word, optionLabel("--set", value)});
    return true;
}

bool handleMaxPixels(DecodeCommand &command, const std::string &value, std::string &error) {
    int64_t pixels = 0;
    // The ceiling is LOADER_MAX_PIXELS, so the option cannot raise the limit beyond it.
    if (!parseRanged(value, 1, LOADER_MAX_PIXELS, pixels)) {
        error = "--max-pixels " + value + ": expected a number from 1 to " + std::to_string(LOADER_MAX_PIXELS);
        return false;
    }
    command.limits.maxPixels = pixels;
    return true;
}

// The unnamed parameters are there for the common handler signature. parseOption has already
// refused an inline value for options like this one.
bool handleJson(DecodeCommand &command, const std::string &, std::string &) {
    command.json = true;
    return true;
}

bool handleBytes(DecodeCommand &command, const std::string &, std::string &) {
    command.bytes = true;
    return true;
}

// Only noted here and acted on in addCommandDefaults, so its place relative to --symbologies does
// not matter.
bool handleNoCheckDigit(DecodeCommand &command, const std::string &, std::string &) {
    command.noCheckDigit = true;
    return true;
}

bool handleVersion(DecodeCommand &command, const std::string &, std::string &) {
    command.version = true;
    return true;
}

// The range starts at 1 because 0 in `jobs` means that no number was given. The message says -j
// for --jobs as well.
bool handleJobs(DecodeCommand &command, const std::string &value, std::string &error) {
    int64_t jobs = 0;
    if (!parseRanged(value, 1, 1024, jobs)) {
        error = "-j " + value + ": expected a number of threads from 1 to 1024";
        return false;
    }
    command.jobs = static_cast<unsigned>(jobs);
    return true;
}

bool handleAnnotate(DecodeCommand &command, const std::string &value, std::string &error) {
    // An empty path means "no annotation" elsewhere, so "--annotate=" would otherwise be ignored
    // without a word.
    if (value.empty()) {
        error = "--annotate needs a file name";
        return false;
    }
    command.annotatePath = value;
    return true;
}

bool handleHelp(DecodeCommand &command, const std::string &, std::string &) {
    command.help = true;
    return true;
}

using DecodeOptionHandler = bool (*)(DecodeCommand &, const std::string &, std::string &);

// One row per spelling of an option. takesValue tells parseOption whether to fetch a value, which
// may use up the next argument, before it calls the handler.
struct DecodeOptionEntry {
    const char *name;
    bool takesValue;
    DecodeOptionHandler handle;
};

// Names must match in full, so "-j4" is an unknown option while "-j 4" works. "-h" and "--" are
// missing because parseDecodeCommand deals with them itself. A new option needs a handler, a row
// here and its lines in usageText.
constexpr DecodeOptionEntry DECODE_OPTIONS[] = {
    {"--symbologies", true, handleSymbologies}, {"--max", true, handleMax},
    {"--dpi", true, handleDpi},                 {"--rotation", true, handleRotation},
    {"--roi", true, handleRoi},                 {"--set", true, handleSet},
    {"--json", false, handleJson},              {"--help", false, handleHelp},
    {"--bytes", false, handleBytes},            {"--no-check-digit", false, handleNoCheckDigit},
    {"--version", false, handleVersion},        {"-j", true, handleJobs},
    {"--jobs", true, handleJobs},               {"--annotate", true, handleAnnotate},
    {"--max-pixels", true, handleMaxPixels},
};

const DecodeOptionEntry *findDecodeOption(const std::string &name) {
    for (const DecodeOptionEntry &entry : DECODE_OPTIONS) {
        if (name == entry.name) return &entry;
    }
    return nullptr;
}

// Looks the name up, settles the value and then runs the handler. On false `error` holds the
// message, from whichever of the three steps failed.
bool parseOption(ArgumentCursor &cursor, const TakenArgument &taken, DecodeCommand &command, std::string &error) {
    const DecodeOptionEntry *entry = findDecodeOption(taken.text);
    if (entry == nullptr) {
        error = "unknown option " + taken.text;
        return false;
    }
    std::string value;
    if (entry->takesValue) {
        if (!cursorValue(cursor, taken, value, error)) return false;
    } else if (taken.hasInlineValue) {
        error = "option " + taken.text + " takes no value";
        return false;
    }
    return entry->handle(command, value, error);
}

// Rules that need the whole file list, so they can run only after the last argument. An empty list
// passes unless --annotate is given; runDecodeCommand reports it.
bool checkFiles(const DecodeCommand &command, std::string &error) {
    size_t fromStdin = 0;
    for (const std::string &file : command.files) fromStdin += file == DECODE_STDIN_NAME ? 1 : 0;
    if (fromStdin > 1) {
        error = "standard input (-) can be read only once";
        return false;
    }
    // There is one output path, and several files would each write to it, possibly from different
    // threads at once.
    if (!command.annotatePath.empty() && command.files.size() != 1) {
        error = "--annotate draws on one image; give exactly one";
        return false;
    }
    return true;
}

bool parseDecodeCommand(ArgumentCursor &cursor, DecodeCommand &command, std::string &error) {
    // The default, set through the handler so that a later --symbologies clears it. The result can
    // be ignored, as "all" never reaches the failing branch.
    handleSymbologies(command, "all", error);
    bool optionsEnded = false;
    while (!cursorDone(cursor)) {
        const TakenArgument taken = cursorTake(cursor);
        // The length test also sends an empty argument to the files. After "--" everything is a
        // file, even a name that starts with a dash.
        if (optionsEnded || taken.text.size() < 2 || taken.text[0] != '-') { // "-" is standard input
            // A file name keeps any '=' it contains.
            command.files.push_back(cursor.arguments[cursor.next - 1]);
        } else if (taken.text == "--") {
            optionsEnded = true;
        } else if (taken.text == "-h") {
            command.help = true;
        } else if (!parseOption(cursor, taken, command, error)) {
            return false;
        }
        // Stops at once: later arguments are not looked at and checkFiles is skipped. "--help
        // --bogus" therefore shows the help, while "--bogus --help" is an error.
        if (command.help || command.version) return true;
    }
    return checkFiles(command, error);
}

// Sees what --symbologies or the default turned on, not a symbology switched by --set.
bool enables(const DecodeCommand &command, uint32_t property) {
    for (const PropertySetting &enable : command.enables) {
        if (enable.id == property) return true;
    }
    return false;
}

bool userSets(const DecodeCommand &command, uint32_t property) {
    for (const PropertySetting &set : command.sets) {
        if (set.id == property) return true;
    }
    return false;
}

// The settings the command makes on its own: EAN/UPC with the check digit,
// as the number is printed on the label, and the QR identifier kept for the
// text (and taken off the data again) unless the user set it.
void addCommandDefaults(const DecodeCommand &command, DecodeRequest &request) {
    // No userSets test is needed here: buildRequest puts the --set entries after this one.
    if (enables(command, VYKO_PROP_EAN_ENABLE) && !command.noCheckDigit) {
        request.options.push_back({VYKO_PROP_EAN_KEEP_CHECK, 1, "the EAN/UPC check digit"});
    }
    // Here a later --set would not be enough: it could change the property but not
    // splitQrIdentifier, and the two have to agree. So both are left alone.
    if (enables(command, VYKO_PROP_QR_ENABLE) && !userSets(command, VYKO_PROP_QR_KEEP_IDENTIFIER)) {
        request.options.push_back({VYKO_PROP_QR_KEEP_IDENTIFIER, 1, "the QR identifier for the text"});
        request.splitQrIdentifier = true;
    }
}

// The order of `options` carries meaning: the symbol limit, --rotation, the command's own
// defaults, the resolution, and last the --set entries, so that a --set comes after any other
// setting of the same property.
DecodeRequest buildRequest(const DecodeCommand &command) {
    DecodeRequest request;
    request.enables = command.enables;
    request.options.push_back({VYKO_PROP_MAX_SYMBOLS, command.maxSymbols, command.maxLabel});
    request.options.insert(request.options.end(), command.options.begin(), command.options.end());
    addCommandDefaults(command, request);
    const std::string dpiLabel = "--dpi " + std::to_string(command.dpi);
    request.options.push_back({VYKO_PROP_RESOLUTION_X, command.dpi, dpiLabel});
    request.options.push_back({VYKO_PROP_RESOLUTION_Y, command.dpi, dpiLabel});
    request.options.insert(request.options.end(), command.sets.begin(), command.sets.end());
    request.hasRegion = command.hasRegion;
    for (int i = 0; i < 4; ++i) request.region[i] = command.region[i];
    request.regionLabel = command.regionLabel;
    return request;
}

// FILE_NOTHING is a decode that worked and found no symbol. It is kept apart from FILE_ERROR
// because the two lead to different exit statuses.
enum FileResult { FILE_FOUND, FILE_NOTHING, FILE_ERROR };

// What one file gave: the lines to print, or the message of its failure.
struct FileReport {
    FileResult result = FILE_NOTHING;
    std::vector<std::string> lines;
    std::string error;
    std::string notice; // a warning after the lines
};

// checkFiles lets "-" through at most once, so no two threads read stdin together.
bool loadInput(const std::string &file, LoadedImage &image, std::string &error, const LoaderLimits &limits) {
    if (file != DECODE_STDIN_NAME) return loadImageFile(file, image, error, limits);
    return loadImageStream(stdin, image, error, limits);
}

// Runs on a worker thread: nothing here prints.
FileReport decodeFile(const std::string &file, const DecodeCommand &command, const DecodeRequest &request) {
    FileReport report;
    LoadedImage image;
    DecodeOutcome outcome;
    if (!loadInput(file, image, report.error, command.limits)) {
        report.result = FILE_ERROR;
        return report;
    }
    // The pixels are copied only when they need padding.
    if (image.width < LOADER_MIN_SIDE || image.height < LOADER_MIN_SIDE) image = padToMinimum(image);
    // The order matters: the picture is drawn only after a successful decode, and on the same
    // pixels, padding included, that the corners were found in. It is written even when no symbol
    // was found. If writing fails, the file counts as an error and its symbols are not printed.
    if (!decodeImage(image, request, outcome, report.error) ||
        (!command.annotatePath.empty() &&
         !writePng(command.annotatePath, annotatedImage(image, outcome.symbols), report.error))) {
        report.result = FILE_ERROR;
        return report;
    }
    // Runs in the order of outcome.symbols, as annotatedImage does, which is why the numbers in
    // the picture match the printed lines. With --json, --bytes has no effect on the line.
    for (const DeliveredSymbol &symbol : outcome.symbols) {
        report.lines.push_back(command.json ? symbolJsonLine(file, symbol)
                                            : symbolTextLine(file, symbol, command.bytes));
    }
    // The engine stops at maxSymbols without saying whether more were there.
    if (outcome.maxSymbols > 0 && outcome.symbols.size() >= static_cast<size_t>(outcome.maxSymbols)) {
        // Reaching the limit exactly also gives the notice, as a full count looks the same as a
        // cut one. Without the test for a positive limit, a limit of 0 would give it for every
        // image.
        report.notice = "stopped at " + std::to_string(outcome.maxSymbols) + " symbol" +
                        (outcome.maxSymbols == 1 ? "" : "s") + ", the most asked for (--max); the image may hold more";
    }
    report.result = outcome.symbols.empty() ? FILE_NOTHING : FILE_FOUND;
    return report;
}

unsigned threadCount(const DecodeCommand &command) {
    if (command.jobs != 0) return command.jobs;
    // The library may return 0 when it cannot tell the number of cores, hence the fallback to one
    // thread.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

void printVersion() {
    // Stays 0, and is printed as such, when no handle can be created.
    uint32_t engine = 0;
    vyko_handle handle = 0;
    if (vyko_Create(&handle) == VYKO_STATUS_OK) {
        vyko_Get(handle, VYKO_PROP_VERSION, &engine);
        vyko_Destroy(handle);
    }
    std::printf("vyko %s (engine %u)\n", VYKO_TOOL_VERSION, engine);
}

} // namespace

// The limits and defaults in this text are typed out, not taken from the constants, so a change to
// CLI_DEFAULT_DPI, the --max range or the option table has to be repeated here.
const char *usageText() {
    return "Usage: vyko [options] IMAGE...\n"
           "       vyko eval [--verbose] [--all] [--rotate 90,180,270] DIR...\n"
           "\n"
           "Decodes the barcodes in PNG, JPEG, BMP, GIF and PNM images and prints one\n"
           "line per symbol: FILE: SYMBOLOGY: TEXT, the data as UTF-8 text (ECI character\n"
           "sets applied, control characters as \\xHH); EAN/UPC numbers with their check digit.\n"
           "Symbologies: codabar, code128, code39, ean13, ean8, upca, upce, itf, qr,\n"
           "pdf417, datamatrix.\n"
           "\n"
           "Options:\n"
           "  --symbologies LIST  comma list of code128, code39, itf, codabar, ean, qr,\n"
           "                      datamatrix, pdf417, or all (default all)\n"
           "  --max N             report at most N symbols per image (1 to 64, default 64)\n"
           "  --dpi N             image resolution in dots per inch (default 200)\n"
           "  --rotation 0|1|2    0 scan as given, 1 scan only the image turned by -90\n"
           "                      degrees, 2 turn it when the first scan finds nothing\n"
           "  --roi X,Y,W,H       decode only this rectangle (W and H at least 64)\n"
           "  --set ID=VALUE      set engine property ID (decimal or 0x hex) to VALUE,\n"
           "                      after the symbologies are enabled; may be repeated,\n"
           "                      e.g. --set 0x40010302=1 (verify the Code 39 check)\n"
           "  --bytes             print the data bytes instead of the text, bytes outside\n"
           "                      printable ASCII as \\xHH\n"
           "  --no-check-digit    EAN/UPC numbers without their check digit\n"
           "  --max-pixels N      refuse images whose header claims more than N pixels\n"
           "                      (default 100000000); files above 256 MB are refused\n"
           "  --json              one JSON object per symbol and line: file, symbology,\n"
           "                      id, variant, modifier, text, data, hex, corners,\n"
           "                      position (clockwise from the symbol's top-left),\n"
           "                      orientation (degrees), rotated\n"
           "  -j, --jobs N        decode N files at a time (default: one per core); the\n"
           "                      output keeps the order of the files\n"
           "  --annotate OUT.png  write the image with each symbol outlined and numbered\n"
           "                      as its printed line (one image only)\n"
           "  --version           print the version\n"
           "  --help              show this text\n"
           "An IMAGE of - reads one image from standard input.\n"
           "\n"
           "eval: measures recognition over set folders (NAME.png with NAME.txt or\n"
           "NAME.bin) named code128-*, code39-*, code39ext-*, codabar-*, itf-*, ean13-*,\n"
           "ean8-*, upca-*, upce-*, qrcode-*, datamatrix-*, pdf417-*, falsepositives-*;\n"
           "each DIR is a set folder or a folder of set folders.\n"
           "  --verbose           list the misses\n"
           "  --all               enable every symbology on every set, as vyko does\n"
           "  --rotate LIST       also try the images turned clockwise by these degrees\n"
           "\n"
           "Exit status: 0 every image gave a symbol (eval: every image passed),\n"
           "1 some image gave none (eval: some missed), 2 an error.\n";
}

// Parses, answers --help and --version, builds and checks one request, then decodes the files in a
// batch and sums up the exit status. Mistakes in the options are thus reported before any image is
// opened.
int runDecodeCommand(ArgumentCursor &cursor) {
    DecodeCommand command;
    std::string error;
    if (!parseDecodeCommand(cursor, command, error)) {
        std::fprintf(stderr, "vyko: %s (see vyko --help)\n", error.c_str());
        return CLI_EXIT_ERROR;
    }
    // Comes before the test for missing files, so that "vyko --help" works without an image.
    if (command.help) {
        std::fputs(usageText(), stdout);
        return CLI_EXIT_ALL_FOUND;
    }
    if (command.version) {
        printVersion();
        return CLI_EXIT_ALL_FOUND;
    }
    if (command.files.empty()) {
        std::fprintf(stderr, "vyko: no image given (see vyko --help)\n");
        return CLI_EXIT_ERROR;
    }
    const DecodeRequest request = buildRequest(command);
    // Done once, ahead of the threads, so a bad setting gives one message instead of one per file.
    // All decodes then share this request by reference and only read it.
    if (!checkSettings(request, error)) {
        std::fprintf(stderr, "vyko: %s\n", error.c_str());
        return CLI_EXIT_ERROR;
    }
    ProgressLine progress = progressStart(command.files.size(), DECODE_PROGRESS_MIN_FILES);
    bool anyNothing = false, anyError = false;
    if (!command.files.empty()) progressShow(progress, 0, command.files[0]);
    // One handle per decode, so per thread; printed in the order given.
    runInOrder<FileReport>(
        command.files.size(), threadCount(command),
        [&](size_t i) { return decodeFile(command.files[i], command, request); },
        [&](size_t i, FileReport report) {
            // Removes the progress line before anything is printed, so that the two do not mix.
            // The progress line and the two flags below are used in this callback and not in
            // decodeFile, which leaves the workers nothing to share but constant data.
            progressClear(progress);
            if (report.result == FILE_ERROR) {
                std::fprintf(stderr, "vyko: %s: %s\n", command.files[i].c_str(), report.error.c_str());
            }
            for (const std::string &line : report.lines) std::printf("%s\n", line.c_str());
            // stdout may be buffered while stderr is not. Without the flush, the notice could
            // appear ahead of the lines it refers to.
            std::fflush(stdout);
            if (!report.notice.empty()) {
                std::fprintf(stderr, "vyko: %s: %s\n", command.files[i].c_str(), report.notice.c_str());
            }
            anyNothing = anyNothing || report.result == FILE_NOTHING;
            anyError = anyError || report.result == FILE_ERROR;
            // Names the next file in the given order, although with several threads later ones may
            // already be done.
            if (i + 1 < command.files.size()) progressShow(progress, i + 1, command.files[i + 1]);
        });
    progressClear(progress);
    // An error outranks an image without symbols: one file found, one empty and one unreadable
    // give 2, and without the unreadable one the status is 1.
    if (anyError) return CLI_EXIT_ERROR;
    return anyNothing ? CLI_EXIT_SOME_MISSING : CLI_EXIT_ALL_FOUND;
}

} // namespace vyko
