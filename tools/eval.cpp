// `vyko eval`: decodes every image of corpus set folders with the set's
// symbology enabled and tells how many carry the expected content.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "decode_session.h"
#include "escape.h"
#include "eval_compare.h"
#include "image_loader.h"
#include "progress.h"
#include "symbology_table.h"

namespace vyko {

namespace fs = std::filesystem;

namespace {

// A run over fewer images than this shows no progress line.
constexpr size_t EVAL_PROGRESS_MIN_IMAGES = 20;
// Expectations and data longer than this are cut in the list of misses.
constexpr size_t EVAL_SHOWN_DATA_LIMIT = 80;

// What a set folder's name prefix enables. `enable` 0 enables everything;
// `option` 0 sets nothing more.
struct EvalSetKind {
    const char *prefix;
    uint32_t enable;
    uint32_t option;
    // An image of such a set passes only when nothing is decoded, and it needs no expectation
    // file.
    bool expectsNothing;
};

// findSetKind takes the first prefix that matches. The closing hyphen keeps related names apart:
// code39ext-1 does not start with code39-, so the order of those two rows does not matter.
constexpr EvalSetKind EVAL_SET_KINDS[] = {
    {"code128-", VYKO_PROP_CODE128_ENABLE, 0, false},
    {"code39ext-", VYKO_PROP_CODE39_ENABLE, VYKO_PROP_CODE39_FULL_ASCII, false},
    {"code39-", VYKO_PROP_CODE39_ENABLE, 0, false},
    {"codabar-", VYKO_PROP_CODABAR_ENABLE, VYKO_PROP_CODABAR_KEEP_START_STOP, false},
    {"itf-", VYKO_PROP_ITF_ENABLE, 0, false},
    {"ean13-", VYKO_PROP_EAN_ENABLE, VYKO_PROP_EAN_KEEP_CHECK, false},
    {"ean8-", VYKO_PROP_EAN_ENABLE, VYKO_PROP_EAN_KEEP_CHECK, false},
    {"upca-", VYKO_PROP_EAN_ENABLE, VYKO_PROP_EAN_KEEP_CHECK, false},
    {"upce-", VYKO_PROP_EAN_ENABLE, VYKO_PROP_EAN_KEEP_CHECK, false},
    {"qrcode-", VYKO_PROP_QR_ENABLE, 0, false},
    {"datamatrix-", VYKO_PROP_DATAMATRIX_ENABLE, 0, false},
    {"pdf417-", VYKO_PROP_PDF417_ENABLE, 0, false},
    {"falsepositives-", 0, 0, true},
};

// What an image's own name prefix adds to its set's settings. Code 32 is
// Code 39 read in another way, which a reader does only when told to: the
// corpus keeps it among the Code 39 images as code32-N, with the Code 32
// reading as its expectation.
struct EvalImageKind {
    const char *prefix;
    uint32_t option;
};

constexpr EvalImageKind EVAL_IMAGE_KINDS[] = {
    {"code32-", VYKO_PROP_CODE39_CODE32},
};

// Lower case only, because isImageFile lowers the extension before it compares: PHOTO.PNG matches
// .png.
constexpr const char *EVAL_IMAGE_EXTENSIONS[] = {".png", ".jpg", ".jpeg", ".bmp", ".gif", ".pnm", ".pgm", ".ppm"};

struct EvalImage {
    std::string path;
    std::string label; // set/file
    // The raw bytes of the expectation file; stays empty in a set that expects nothing.
    std::string expected;
    uint32_t option = 0; // from EVAL_IMAGE_KINDS, 0 none
};

struct EvalSet {
    std::string name;
    // Points into EVAL_SET_KINDS, which lives as long as the program, so nothing has to free it.
    const EvalSetKind *kind = nullptr;
    std::vector<EvalImage> images;
};

// One failed image in one rotation. `expected` and `got` are ready to print, with data already
// quoted, escaped and cut.
struct EvalMiss {
    std::string label;
    std::string expected;
    std::string got;
};

struct EvalCommand {
    bool verbose = false;
    bool all = false; // --all: every symbology on every set, as the decode command runs
    bool help = false;
    // 0 stays in the list whatever --rotate asks for, so the unrotated image is always scored.
    std::vector<int> rotations{0};
    std::vector<std::string> folders;
};

struct EvalRun {
    EvalCommand command;
    std::vector<EvalSet> sets;
    std::vector<EvalMiss> misses;
    ProgressLine progress;
    // Counts image and rotation pairs, the same unit as the total given to progressStart.
    size_t imagesDone = 0;
    // The length of the word total, the last row's name; loadSet widens it for longer set names.
    size_t nameWidth = 5;
    // Once set it stays set and turns the exit code into CLI_EXIT_ERROR, even if every decoded
    // image passed.
    bool anyError = false;
};

// Each rotation counts as one: 10 images run with --rotate 90,180 give a total of 30.
struct EvalScore {
    size_t passed = 0;
    size_t total = 0;
    double milliseconds = 0.0;
};

const EvalSetKind *findSetKind(const std::string &folderName) {
    for (const EvalSetKind &kind : EVAL_SET_KINDS) {
        if (folderName.starts_with(kind.prefix)) return &kind;
    }
    return nullptr;
}

bool isImageFile(const fs::path &path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(std::begin(EVAL_IMAGE_EXTENSIONS), std::end(EVAL_IMAGE_EXTENSIONS), extension) !=
           std::end(EVAL_IMAGE_EXTENSIONS);
}

// Appends to `bytes`, so the caller passes an empty string. On a read error it returns false and
// may leave part of the file there.
bool readFileBytes(const fs::path &path, std::string &bytes) {
    std::FILE *file = std::fopen(path.string().c_str(), "rb");
    if (file == nullptr) return false;
    char chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    // Asked before fclose, after which the stream may no longer be used.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

void warn(EvalRun &run, const std::string &message, bool isError) {
    progressClear(run.progress);
    std::fprintf(stderr, "vyko eval: %s\n", message.c_str());
    run.anyError = run.anyError || isError;
}

// The expectation beside an image: NAME.bin (bytes) or NAME.txt (text).
bool findExpectation(EvalRun &run, const fs::path &image, std::string &expected) {
    for (const char *extension : {".bin", ".txt"}) {
        fs::path candidate = image;
        candidate.replace_extension(extension);
        std::error_code failure;
        if (!fs::is_regular_file(candidate, failure)) continue;
        // A .bin file wins over a .txt one. If it exists but cannot be read, the search ends with
        // an error instead of falling back to .txt, which might hold something else.
        if (readFileBytes(candidate, expected)) return true;
        warn(run, candidate.string() + ": cannot read", true);
        return false;
    }
    warn(run, image.string() + ": no expectation (.txt or .bin) beside it; skipped", false);
    return false;
}

// Directory iteration has no fixed order, so sorting makes runs repeatable. The order is by
// characters: code128-10 comes before code128-2. A folder that cannot be opened gives an empty
// list.
std::vector<fs::path> sortedEntries(const fs::path &folder, bool wantFolders) {
    std::vector<fs::path> entries;
    std::error_code failure;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, failure)) {
        std::error_code kindFailure;
        const bool matches = wantFolders ? entry.is_directory(kindFailure) : entry.is_regular_file(kindFailure);
        if (matches) entries.push_back(entry.path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

void loadSet(EvalRun &run, const fs::path &folder, const std::string &name, const EvalSetKind *kind) {
    EvalSet set{name, kind, {}};
    for (const fs::path &file : sortedEntries(folder, false)) {
        if (!isImageFile(file)) continue;
        EvalImage image{file.string(), name + "/" + file.filename().string(), {}};
        // Inside this loop `kind` is the image kind and hides the parameter; the test below it
        // uses the set's kind again.
        for (const EvalImageKind &kind : EVAL_IMAGE_KINDS)
            if (file.filename().string().starts_with(kind.prefix)) image.option = kind.option;
        // An image without an expectation is left out here and so does not count in the total; its
        // set is still kept and can show as 0/0.
        if (kind->expectsNothing || findExpectation(run, file, image.expected)) set.images.push_back(image);
    }
    run.nameWidth = std::max(run.nameWidth, name.size());
    run.sets.push_back(std::move(set));
}

std::string folderName(const fs::path &folder) {
    std::error_code failure;
    // Resolving the path gives . or a trailing .. a real folder name to match against the
    // prefixes. It also follows links, so the target's name counts.
    fs::path resolved = fs::weakly_canonical(folder, failure);
    if (failure) resolved = folder.lexically_normal();
    // A path ending in a separator has an empty file name: corpus/qrcode-1/ becomes
    // corpus/qrcode-1, which yields qrcode-1.
    if (resolved.filename().empty()) resolved = resolved.parent_path();
    return resolved.filename().string();
}

bool collectSets(EvalRun &run, const std::string &argument) {
    const fs::path folder(argument);
    std::error_code failure;
    if (!fs::is_directory(folder, failure)) {
        warn(run, argument + ": no such folder", true);
        return false;
    }
    const std::string name = folderName(folder);
    // The argument may be a set itself or a folder of sets, and only one level down is searched.
    if (const EvalSetKind *kind = findSetKind(name)) {
        loadSet(run, folder, name, kind);
        return true;
    }
    bool found = false;
    for (const fs::path &child : sortedEntries(folder, true)) {
        const std::string childName = child.filename().string();
        if (const EvalSetKind *kind = findSetKind(childName)) {
            loadSet(run, child, childName, kind);
            found = true;
        } else {
            warn(run, child.string() + ": the folder name names no known set; skipped", false);
        }
    }
    if (!found) warn(run, argument + ": no set folders in it (names such as qrcode-1 or code128-2)", true);
    return found;
}

DecodeRequest requestForKind(const EvalSetKind &kind, bool all) {
    DecodeRequest request;
    const std::string label = std::string("set kind ") + kind.prefix;
    if (kind.enable == 0 || all) {
        for (const SymbologyChoice &choice : symbologyChoices()) request.enables.push_back({choice.enableProperty, 1, label});
    } else {
        request.enables.push_back({kind.enable, 1, label});
    }
    if (kind.option != 0) request.options.push_back({kind.option, 1, label});
    if (all) {
        // What `vyko` sets besides the enables.
        request.options.push_back({VYKO_PROP_EAN_KEEP_CHECK, 1, label});
        // Belongs with the line below: the engine leaves the identifier in the data, and the
        // session must split it off again or it would be compared as part of the content.
        request.options.push_back({VYKO_PROP_QR_KEEP_IDENTIFIER, 1, label});
        request.splitQrIdentifier = true;
    }
    request.options.push_back({VYKO_PROP_RESOLUTION_X, CLI_DEFAULT_DPI, label});
    request.options.push_back({VYKO_PROP_RESOLUTION_Y, CLI_DEFAULT_DPI, label});
    return request;
}

// Data in quotes, escaped as in the decode output and with quotes as \x22 so
// that the closing quote is unambiguous.
std::string shownData(const std::string &data) {
    // Escaping comes first, so the limit counts shown characters: 21 bytes of 0x01 become 84
    // characters and are cut to 80. The text is plain ASCII by then, so the cut cannot split a
    // UTF-8 character.
    std::string shown;
    for (char c : escapeBytes(data)) shown += c == '"' ? std::string("\\x22") : std::string(1, c);
    if (shown.size() > EVAL_SHOWN_DATA_LIMIT) shown = shown.substr(0, EVAL_SHOWN_DATA_LIMIT) + "...";
    return "\"" + shown + "\"";
}

std::string describeSymbols(const std::vector<DeliveredSymbol> &symbols) {
    if (symbols.empty()) return "nothing";
    std::string text;
    for (const DeliveredSymbol &symbol : symbols) {
        if (!text.empty()) text += ", ";
        text += std::string(symbologyName(symbol.symbology)) + " " + shownData(symbol.data);
    }
    return text;
}

bool imagePasses(const EvalSet &set, const EvalImage &image, const std::vector<DeliveredSymbol> &symbols) {
    if (set.kind->expectsNothing) return symbols.empty();
    // One matching symbol is enough; other symbols found in the image do not make it fail.
    return std::any_of(symbols.begin(), symbols.end(), [&](const DeliveredSymbol &symbol) {
        return symbolMatches(symbol.symbology, symbol.data, image.expected);
    });
}

// Decodes one image in every asked rotation and scores each.
void evaluateImage(EvalRun &run, const EvalSet &set, const EvalImage &image, const DecodeRequest &request,
                   EvalScore &score) {
    LoadedImage loaded;
    std::string loadError;
    const bool loadedOk = loadImageFile(image.path, loaded, loadError);
    if (!loadedOk) warn(run, image.path + ": " + loadError, true);
    const std::string expected = set.kind->expectsNothing ? "nothing" : shownData(image.expected);
    // Each angle is applied to the image as loaded, not to the last rotated one. An image that
    // failed to load is warned about once but still adds a miss for each angle.
    for (int degrees : run.command.rotations) {
        progressShow(run.progress, run.imagesDone++, set.name);
        const std::string label = degrees == 0 ? image.label : image.label + " @" + std::to_string(degrees);
        ++score.total;
        if (!loadedOk) {
            run.misses.push_back({label, expected, "error: " + loadError});
            continue;
        }
        DecodeOutcome outcome;
        std::string error;
        // A copy, so that the option of one image does not carry over to the next.
        DecodeRequest imageRequest = request;
        if (image.option != 0) imageRequest.options.push_back({image.option, 1, "image kind"});
        // Padding comes after the rotation, since decodeImage needs LOADER_MIN_SIDE in both
        // dimensions. The temporary image lives until the call returns, so the handle's pixel
        // address stays valid during the decode.
        if (!decodeImage(padToMinimum(rotateClockwise(loaded, degrees)), imageRequest, outcome, error)) {
            warn(run, label + ": " + error, true);
            run.misses.push_back({label, expected, "error: " + error});
            continue;
        }
        score.milliseconds += outcome.milliseconds;
        if (imagePasses(set, image, outcome.symbols)) {
            ++score.passed;
        } else {
            run.misses.push_back({label, expected, describeSymbols(outcome.symbols)});
        }
    }
}

void printRow(const EvalRun &run, const std::string &name, const EvalScore &score) {
    const std::string fraction = std::to_string(score.passed) + "/" + std::to_string(score.total);
    // An empty set shows 0.0% instead of dividing by zero; 47 of 50 gives 94.0%.
    const double rate = score.total == 0 ? 0.0 : 100.0 * static_cast<double>(score.passed) / score.total;
    std::printf("%-*s %9s %7.1f%% %11.1f\n", static_cast<int>(run.nameWidth), name.c_str(), fraction.c_str(), rate,
                score.milliseconds);
    std::fflush(stdout);
}

void printRule(const EvalRun &run) {
    // 31 is the width of the other columns with their spaces: 10 + 9 + 12.
    std::printf("%s\n", std::string(run.nameWidth + 31, '-').c_str());
}

void printMisses(const EvalRun &run) {
    if (run.misses.empty()) return;
    std::printf("\nmisses:\n");
    for (const EvalMiss &miss : run.misses) {
        std::printf("  %s: expected %s, got %s\n", miss.label.c_str(), miss.expected.c_str(), miss.got.c_str());
    }
}

bool parseRotations(const std::string &value, EvalCommand &command, std::string &error) {
    // A later --rotate replaces an earlier one. 90,90,270 gives {0, 90, 270}: a repeat is ignored,
    // so no angle is scored twice.
    command.rotations = {0};
    for (std::string_view piece : splitList(value, ',')) {
        int64_t degrees = 0;
        if (!parseInteger(piece, degrees) || (degrees != 90 && degrees != 180 && degrees != 270)) {
            error = "--rotate " + value + ": expected a comma list of 90, 180 and 270";
            return false;
        }
        const int angle = static_cast<int>(degrees);
        if (std::find(command.rotations.begin(), command.rotations.end(), angle) == command.rotations.end()) {
            command.rotations.push_back(angle);
        }
    }
    return true;
}

bool parseEvalCommand(ArgumentCursor &cursor, EvalCommand &command, std::string &error) {
    while (!cursorDone(cursor) && !command.help) {
        const TakenArgument taken = cursorTake(cursor);
        // A lone - is too short to be an option and is taken as a folder name.
        const bool isOption = taken.text.size() >= 2 && taken.text[0] == '-';
        if (!isOption) {
            command.folders.push_back(cursor.arguments[cursor.next - 1]);
        } else if (taken.text == "--rotate") {
            std::string value;
            if (!cursorValue(cursor, taken, value, error) || !parseRotations(value, command, error)) return false;
        } else if (taken.text == "--all" && !taken.hasInlineValue) {
            command.all = true;
        } else if ((taken.text == "--verbose" || taken.text == "--help" || taken.text == "-h") &&
                   !taken.hasInlineValue) {
            command.verbose = command.verbose || taken.text == "--verbose";
            // Only --verbose, --help and -h get here, so anything but --verbose means help, which
            // ends the loop with the remaining arguments unread.
            command.help = taken.text != "--verbose";
        } else {
            error = "unknown option " + taken.text;
            return false;
        }
    }
    return true;
}

void runSets(EvalRun &run) {
    size_t imageCount = 0;
    for (const EvalSet &set : run.sets) imageCount += set.images.size() * run.command.rotations.size();
    run.progress = progressStart(imageCount, EVAL_PROGRESS_MIN_IMAGES);
    std::printf("%-*s %9s %8s %11s\n", static_cast<int>(run.nameWidth), "set", "passed", "rate", "time (ms)");
    printRule(run);
    EvalScore total;
    for (const EvalSet &set : run.sets) {
        const DecodeRequest request = requestForKind(*set.kind, run.command.all);
        EvalScore score;
        for (const EvalImage &image : set.images) evaluateImage(run, set, image, request, score);
        progressClear(run.progress);
        printRow(run, set.name, score);
        total.passed += score.passed;
        total.total += score.total;
        total.milliseconds += score.milliseconds;
    }
    printRule(run);
    printRow(run, "total", total);
}

} // namespace

int runEvalCommand(ArgumentCursor &cursor) {
    EvalRun run;
    std::string error;
    if (!parseEvalCommand(cursor, run.command, error)) {
        std::fprintf(stderr, "vyko eval: %s (see vyko --help)\n", error.c_str());
        return CLI_EXIT_ERROR;
    }
    if (run.command.help) {
        std::fputs(usageText(), stdout);
        return CLI_EXIT_ALL_FOUND;
    }
    if (run.command.folders.empty()) {
        std::fprintf(stderr, "vyko eval: no folder given (see vyko --help)\n");
        return CLI_EXIT_ERROR;
    }
    // All sets are loaded before the first is run, because the column width and the progress total
    // depend on all of them. A bad folder does not stop the others; it is remembered in anyError.
    for (const std::string &folder : run.command.folders) collectSets(run, folder);
    if (run.sets.empty()) return CLI_EXIT_ERROR;
    runSets(run);
    if (run.command.verbose) printMisses(run);
    // Misses are collected even without --verbose, as the exit code needs them. An error outranks
    // them: an image that cannot be loaded is both a miss and an error and ends in CLI_EXIT_ERROR.
    if (run.anyError) return CLI_EXIT_ERROR;
    return run.misses.empty() ? CLI_EXIT_ALL_FOUND : CLI_EXIT_SOME_MISSING;
}

} // namespace vyko
