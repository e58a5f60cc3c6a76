/*
 * Reads the tensors of a PyTorch zip checkpoint by interpreting its data.pkl with a small stack
 * machine, which knows a fixed set of opcodes and names and runs no Python. Both entry points hand
 * read_checkpoint a way to open the archive; it runs the Unpickler, steps into one top-level entry
 * if asked, and lets collect flatten nested dictionaries into dotted names. Storages are loaded
 * from the archive when the pickle refers to them and are shared by the tensors laid over them.
 * Unexpected content is thrown as Refused, which read_checkpoint turns into the result's problem
 * text, so a caller looks at that before the weights.
 */
#include "weights/checkpoint_reader.hpp"

#include <caffe2/serialize/inline_container.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include "weights/zip_member.hpp"

namespace palomir::ai::plugin::detail {
namespace {

// A refusal of the file, with the reason; caught at the edge.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Containers are held through shared pointers because a pickle usually memoises a container while
// it is empty and fills it afterwards. The copy in the memo and the one on the stack must then be
// the same container, or a later reference would find it empty.
struct Value;
using Items = std::shared_ptr<std::vector<Value>>;
using Entries = std::shared_ptr<std::vector<std::pair<Value, Value>>>;

// What a name in the pickle means to this reader. Being named and being called are checked apart:
// inert records, type names and storage types may lie on the stack, but call() refuses all three.
enum class Function : std::uint8_t {
    ordered_dict,
    rebuild_tensor,
    rebuild_parameter,
    // LibTorch's own pickles tag typed dictionaries with it; it returns its
    // first argument.
    restore_type_tag,
    storage_type,
    // A Lightning checkpoint also pickles its training's configuration
    // (OmegaConf's containers and nodes) and its callbacks' states, keyed by
    // the callback's class. Those classes are never imported or run: the
    // records are made empty (`inert_record`, by NEWOBJ, their state dropped
    // by BUILD), the types named in them stay names (`type_name`), and a
    // defaultdict is a plain dictionary.
    inert_record,
    type_name,
    default_dict,
};

struct Global {
    Function function;
    torch::ScalarType type = torch::kFloat32;  // of a storage type
    std::string name = {};                     // module.name, for refusals
};
// An instance of an inert record: it holds nothing.
struct Record {};
struct Mark {};
struct Tuple {
    Items items;
};
struct List {
    Items items;
};
// The pairs stay in the order they were set and are not merged, so a key set twice is present
// twice. Keys may be of any kind here; collect() and the entry lookup ask for text.
struct Dict {
    Entries entries;
};
// The c10 storage is plain bytes. The element type comes from the storage class named in the
// pickle and decides both the element size and the type of the tensors built on it.
struct Storage {
    c10::Storage storage;
    torch::ScalarType type;
};

// One value on the machine's stack or in its memo. Copying it copies numbers and text, but tuples,
// lists, dictionaries, tensors and storages go on sharing their contents with the original.
struct Value {
    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Tuple, List, Dict,
                 torch::Tensor, Storage, Global, Record, Mark>
        value;
};

struct StorageName {
    std::string_view name;
    torch::ScalarType type;
};

// Storage classes of the module "torch" and their element types. A class that is not listed is
// refused by global() as soon as the pickle names it.
constexpr std::array<StorageName, 10> k_storages{{
    {"FloatStorage", torch::kFloat32},
    {"HalfStorage", torch::kFloat16},
    {"BFloat16Storage", torch::kBFloat16},
    {"DoubleStorage", torch::kFloat64},
    {"LongStorage", torch::kInt64},
    {"IntStorage", torch::kInt32},
    {"ShortStorage", torch::kInt16},
    {"CharStorage", torch::kInt8},
    {"ByteStorage", torch::kUInt8},
    {"BoolStorage", torch::kBool},
}};

// The configuration and callback classes of a PyTorch Lightning checkpoint
// (how big-lama's best.ckpt holds its training's settings).
constexpr std::array<std::string_view, 5> k_inert_records = {
    "omegaconf.dictconfig.DictConfig",  "omegaconf.listconfig.ListConfig",
    "omegaconf.nodes.AnyNode",          "omegaconf.base.Metadata",
    "omegaconf.base.ContainerMetadata",
};
// Python 3 writes the built-in types under Python 2's names in the pickles of
// protocol 2 that torch.save writes (int as "__builtin__.long").
constexpr std::array<std::string_view, 9> k_type_names = {
    "pytorch_lightning.callbacks.model_checkpoint.ModelCheckpoint",
    "typing.Any",
    "builtins.dict",
    "builtins.list",
    "builtins.int",
    "__builtin__.dict",
    "__builtin__.list",
    "__builtin__.int",
    "__builtin__.long",
};

bool listed(std::span<const std::string_view> names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The one place where a name from the file gains a meaning. Names are compared as text and nothing
// is looked up or imported: "torch" with "HalfStorage" gives a storage type of float16, and a name
// outside the tables is refused even if the pickle would never call it.
Global global(const std::string& module, const std::string& name) {
    const std::string full = module + "." + name;
    if (listed(k_inert_records, full)) return {Function::inert_record, torch::kFloat32, full};
    if (listed(k_type_names, full)) return {Function::type_name, torch::kFloat32, full};
    if (full == "collections.defaultdict") return {Function::default_dict, torch::kFloat32, full};
    if (module == "collections" && name == "OrderedDict") return {Function::ordered_dict};
    if (module == "torch._utils" && name == "_rebuild_tensor_v2") return {Function::rebuild_tensor};
    if (module == "torch._utils" && name == "_rebuild_parameter") {
        return {Function::rebuild_parameter};
    }
    if (module == "torch.jit._pickle" && name == "restore_type_tag") {
        return {Function::restore_type_tag};
    }
    if (module == "torch") {
        for (const auto& storage : k_storages) {
            if (storage.name == name) return {Function::storage_type, storage.type};
        }
    }
    throw Refused("the checkpoint names the function " + module + "." + name +
                  ", which is not one that builds tensors");
}

// Runs one pickle. The archive and the pickle's bytes are borrowed, so both must outlive run();
// the values it returns own their memory and may outlive the Unpickler. An object serves for a
// single run, since position, stack and memo are not reset.
class Unpickler {
  public:
    Unpickler(caffe2::serialize::PyTorchStreamReader& archive, const char* data, std::size_t size)
        : archive_(archive), data_(data), size_(size) {}

    Value run() {
        // STOP is handled here and not in step(). A pickle without it does not loop forever: the
        // next byte() past the end is refused by take().
        while (true) {
            const auto opcode = static_cast<unsigned char>(byte());
            if (opcode == '.') break;
            step(opcode);
        }
        if (stack_.size() != 1) throw Refused("the pickle does not end with one value");
        return pop();
    }

  private:
    caffe2::serialize::PyTorchStreamReader& archive_;
    const char* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    std::vector<Value> stack_;
    // Stack heights at which a mark was set, the innermost last. pop() does not go below the last
    // one, so no mark ever lies above the top of the stack, and since_mark() relies on that for
    // its iterators.
    std::vector<std::size_t> marks_;
    std::map<std::uint32_t, Value> memo_;
    // Storages already read, by their key in the archive. Tensors that name the same key, such as
    // tied weights or views, thus share one block of memory.
    std::map<std::string, Storage> storages_;

    const char* take(std::size_t count) {
        // position_ never exceeds size_, so the subtraction cannot wrap, whereas position_ + count
        // could with a huge count. With 10 bytes and position 8, two are left and take(4) is
        // refused.
        if (count > size_ - position_) throw Refused("the pickle ends early");
        const char* start = data_ + position_;
        position_ += count;
        return start;
    }
    char byte() { return *take(1); }
    std::uint64_t unsigned_int(std::size_t count) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(take(count));
        std::uint64_t value = 0;
        // The bytes are little-endian and are joined from the last to the first, whatever the
        // host's byte order: 34 12 gives 0x12, then 0x1234. Callers ask for at most eight bytes,
        // which is what the result holds.
        for (std::size_t index = count; index-- > 0;) value = (value << 8U) | bytes[index];
        return value;
    }
    std::string line() {
        std::string text;
        for (char next = byte(); next != '\n'; next = byte()) text.push_back(next);
        return text;
    }

    Value pop() {
        // The innermost mark acts as the floor of the stack: a value below it belongs to an outer
        // construct and may not be taken until since_mark() has removed the mark.
        if (stack_.empty() || (!marks_.empty() && stack_.size() == marks_.back())) {
            throw Refused("the pickle takes a value from an empty stack");
        }
        Value value = std::move(stack_.back());
        stack_.pop_back();
        return value;
    }
    Value& top() {
        if (stack_.empty()) throw Refused("the pickle uses a value from an empty stack");
        return stack_.back();
    }
    // The values above the last mark, which is removed.
    std::vector<Value> since_mark() {
        if (marks_.empty()) throw Refused("the pickle uses a mark it did not set");
        const std::size_t mark = marks_.back();
        marks_.pop_back();
        std::vector<Value> values(
            std::make_move_iterator(stack_.begin() + static_cast<std::ptrdiff_t>(mark)),
            std::make_move_iterator(stack_.end()));
        stack_.resize(mark);
        return values;
    }
    void push(Value value) { stack_.push_back(std::move(value)); }
    void push_tuple(std::vector<Value> items) {
        push({Tuple{std::make_shared<std::vector<Value>>(std::move(items))}});
    }

    template <typename T>
    T& as(Value& value, const char* what) {
        // Gives a reference into the value itself, without a copy, so the value must stay alive
        // while the result is used. `what` only words the refusal.
        if (auto* found = std::get_if<T>(&value.value)) return *found;
        throw Refused(std::string("the pickle holds something else where ") + what + " belongs");
    }

    void set_items(Value& target, std::vector<Value> items) {
        if (items.size() % 2 != 0) throw Refused("the pickle sets a key without a value");
        auto& dict = as<Dict>(target, "a dictionary");
        for (std::size_t index = 0; index < items.size(); index += 2) {
            // Appends through the shared pointer, so a copy of this dictionary in the memo sees
            // the new pairs as well.
            dict.entries->emplace_back(std::move(items[index]), std::move(items[index + 1]));
        }
    }

    // Carries out one opcode of the pickle protocol, reading its arguments from the bytes that
    // follow. Each accepted case returns, and an opcode without a case ends in the refusal at the
    // bottom. A new opcode must consume exactly its own arguments, or the bytes after it would be
    // taken for opcodes.
    void step(unsigned char opcode) {
        switch (opcode) {
            case 0x80:
                // The protocol version is skipped, not checked: the opcodes themselves decide
                // whether the pickle can be read.
                take(1);
                return;  // PROTO
            case 0x95:
                // The frame's length helps a reader that streams; here the whole pickle is already
                // in memory.
                take(8);
                return;  // FRAME
            case '}':
                push({Dict{std::make_shared<std::vector<std::pair<Value, Value>>>()}});
                return;
            case ']':
                push({List{std::make_shared<std::vector<Value>>()}});
                return;
            case ')':
                push_tuple({});
                return;
            case '(':
                marks_.push_back(stack_.size());
                return;
            case 'q':
                memo_[static_cast<std::uint32_t>(unsigned_int(1))] = top();
                return;
            case 'r':
                memo_[static_cast<std::uint32_t>(unsigned_int(4))] = top();
                return;
            case 0x94:
                // MEMOIZE carries no key: the number of values kept so far is the key, so the
                // first gets 0 and the second 1.
                memo_[static_cast<std::uint32_t>(memo_.size())] = top();
                return;
            case 'h':
            case 'j': {
                const auto key = static_cast<std::uint32_t>(unsigned_int(opcode == 'h' ? 1 : 4));
                const auto found = memo_.find(key);
                if (found == memo_.end())
                    throw Refused("the pickle refers to a value it never kept");
                push(found->second);
                return;
            }
            case 'X':
            case 0x8c:
            case 0x8d: {
                const std::uint64_t length = unsigned_int(opcode == 'X'    ? 4
                                                          : opcode == 0x8c ? 1
                                                                           : 8);
                // The length can be a full 64-bit number, so it is compared before it is turned
                // into the size_t that take() expects. take() then checks it against the bytes
                // that are really left.
                if (length > size_) throw Refused("the pickle ends early");
                const char* text = take(length);
                push({std::string(text, length)});
                return;
            }
            case 'c': {
                std::string module = line();
                std::string name = line();
                push({global(module, name)});
                return;
            }
            case 0x93: {
                // STACK_GLOBAL finds the name on top and the module beneath it, so they come off
                // in the reverse of the order in which GLOBAL reads its two lines.
                Value name = pop();
                Value module = pop();
                push({global(as<std::string>(module, "a module name"),
                             as<std::string>(name, "a function name"))});
                return;
            }
            case 'J':
                // BININT is signed, hence the step through 32 bits: FF FF FF FF is 4294967295 when
                // read and becomes -1. The one-byte and two-byte forms below are unsigned, so FF
                // stays 255.
                push({static_cast<std::int64_t>(static_cast<std::int32_t>(unsigned_int(4)))});
                return;
            case 'K':
                push({static_cast<std::int64_t>(unsigned_int(1))});
                return;
            case 'M':
                push({static_cast<std::int64_t>(unsigned_int(2))});
                return;
            case 0x8a: {
                const std::uint64_t length = unsigned_int(1);
                if (length > 8) throw Refused("the pickle holds an integer beyond 64 bits");
                std::uint64_t value = length == 0 ? 0 : unsigned_int(length);
                // LONG1 is two's complement in as many bytes as it needs, so the sign must be
                // extended. The single byte FF has its bit 7 set and becomes -1, while FF 00 has
                // bit 15 clear and stays 255. Eight bytes already fill the number, and shifting by
                // 64 would be undefined, so that length is left out.
                if (length > 0 && length < 8 && (value >> (8 * length - 1)) != 0) {
                    value |= ~std::uint64_t{0} << (8 * length);  // negative
                }
                push({static_cast<std::int64_t>(value)});
                return;
            }
            case 'G': {
                const std::uint64_t bits = unsigned_int(8);
                std::uint64_t swapped = 0;
                // BINFLOAT is big-endian but unsigned_int() read it as little-endian, so the bytes
                // are reversed before their bits are taken as a double. For 1.0, the bytes 3F F0
                // and six zeros are read as 0xF03F and turned into 0x3FF0000000000000.
                for (int index = 0; index < 8; ++index)
                    swapped = (swapped << 8U) | ((bits >> (8 * index)) & 0xFFU);
                double value = 0;
                std::memcpy(&value, &swapped, sizeof value);
                push({value});
                return;
            }
            case 'N':
                push({nullptr});
                return;
            case 0x88:
                push({true});
                return;
            case 0x89:
                push({false});
                return;
            case 't':
                push_tuple(since_mark());
                return;
            case 0x85:
            case 0x86:
            case 0x87: {
                // The opcodes TUPLE1 to TUPLE3 differ by their count: 0x86 - 0x84 makes two items.
                // The last item is on top of the stack, so the tuple is filled from its end.
                std::vector<Value> items(opcode - 0x84U);
                for (auto item = items.rbegin(); item != items.rend(); ++item) *item = pop();
                push_tuple(std::move(items));
                return;
            }
            case 's': {
                Value value = pop();
                Value key = pop();
                std::vector<Value> pair;
                pair.push_back(std::move(key));
                pair.push_back(std::move(value));
                set_items(top(), std::move(pair));
                return;
            }
            case 'u': {
                // The items must be taken before top() is asked for: only once they and the mark
                // are gone is the dictionary under them on top. APPENDS below keeps the same
                // order.
                auto items = since_mark();
                set_items(top(), std::move(items));
                return;
            }
            case 'a': {
                Value value = pop();
                as<List>(top(), "a list").items->push_back(std::move(value));
                return;
            }
            case 'e': {
                auto items = since_mark();
                auto& list = as<List>(top(), "a list");
                for (auto& item : items) list.items->push_back(std::move(item));
                return;
            }
            case 'b': {
                // A dictionary's attributes (a state dictionary's "_metadata")
                // or an inert record's state: they carry no weights.
                pop();
                // With the state popped, the object it was meant for is on top again and stays
                // there. as() is called only for its refusal when that object is neither a record
                // nor a dictionary.
                if (!std::holds_alternative<Record>(top().value)) as<Dict>(top(), "a dictionary");
                return;
            }
            case 0x81: {
                // NEWOBJ makes an object of a class without calling a function. Only the listed
                // settings classes are accepted, with an empty argument tuple, and what they give
                // is an empty Record.
                Value arguments = pop();
                Value type = pop();
                const Global& made = as<Global>(type, "a class");
                if (made.function != Function::inert_record ||
                    !as<Tuple>(arguments, "arguments").items->empty()) {
                    throw Refused("the pickle makes an object of " + made.name +
                                  ", which is not a record of a checkpoint's settings");
                }
                push({Record{}});
                return;
            }
            case 'R': {
                // REDUCE calls a function on a tuple of arguments. call() imitates the few
                // functions a checkpoint needs and refuses the rest.
                Value arguments = pop();
                Value function = pop();
                push(call(as<Global>(function, "a function"),
                          *as<Tuple>(arguments, "arguments").items));
                return;
            }
            case 'Q': {
                Value id = pop();
                push(persistent(*as<Tuple>(id, "a storage's name").items));
                return;
            }
            default:
                throw Refused("the pickle holds the opcode " + std::to_string(opcode) +
                              ", which a checkpoint of tensors does not need");
        }
    }

    // ("storage", storage type, key, location, element count)
    Value persistent(std::vector<Value>& id) {
        if (id.size() != 5 || as<std::string>(id[0], "\"storage\"") != "storage") {
            throw Refused("the pickle names a stored object that is not a storage");
        }
        const Global type = as<Global>(id[1], "a storage type");
        if (type.function != Function::storage_type)
            throw Refused("the pickle names a storage of no type");
        const std::string key = as<std::string>(id[2], "a storage key");
        const std::int64_t count = as<std::int64_t>(id[4], "a storage's size");
        // A storage met before is returned without reading its record again.
        if (const auto found = storages_.find(key); found != storages_.end())
            return {found->second};
        const std::string record = "data/" + key;
        if (!archive_.hasRecord(record)) throw Refused("the checkpoint has no record " + record);
        auto [data, bytes] = archive_.getRecord(record);
        const std::size_t unit = c10::elementSize(type.type);
        // The count is in elements and the record in bytes. Dividing the record's size avoids an
        // overflow that count * unit could have: ten floats in a record of 39 bytes are refused,
        // as 39 / 4 is 9.
        if (count < 0 || static_cast<std::uint64_t>(count) > bytes / unit) {
            throw Refused("the storage " + key + " is shorter than it says");
        }
        // The storage takes over the record's memory without copying it and cannot be resized. It
        // spans the whole record, even when the pickle states fewer elements.
        Storage storage{
            c10::Storage(c10::Storage::use_byte_size_t(), bytes, std::move(data), nullptr, false),
            type.type};
        storages_.emplace(key, storage);
        return {storage};
    }

    std::vector<std::int64_t> integers(Value& value, const char* what) {
        std::vector<std::int64_t> numbers;
        for (auto& item : *as<Tuple>(value, what).items)
            numbers.push_back(as<std::int64_t>(item, what));
        return numbers;
    }

    Value call(const Global& function, std::vector<Value>& arguments) {
        switch (function.function) {
            case Function::ordered_dict:
                if (!arguments.empty())
                    throw Refused("the pickle builds a dictionary from arguments");
                return {Dict{std::make_shared<std::vector<std::pair<Value, Value>>>()}};
            case Function::rebuild_parameter:
                if (arguments.empty()) throw Refused("the pickle rebuilds a parameter of nothing");
                // Only the tensor is kept; the parameter's other arguments concern training.
                return {as<torch::Tensor>(arguments[0], "a tensor")};
            case Function::rebuild_tensor:
                return {rebuild_tensor(arguments)};
            case Function::restore_type_tag:
                if (arguments.empty()) throw Refused("the pickle tags nothing with a type");
                return arguments[0];
            case Function::default_dict: {
                // A defaultdict's factory is checked to be absent, None or a listed type name, and
                // is then dropped: it is never called, so a missing key creates nothing.
                const bool plain_factory =
                    arguments.empty() ||
                    (arguments.size() == 1 &&
                     (std::holds_alternative<std::nullptr_t>(arguments[0].value) ||
                      (std::holds_alternative<Global>(arguments[0].value) &&
                       std::get<Global>(arguments[0].value).function == Function::type_name)));
                if (!plain_factory) {
                    throw Refused("the pickle makes a defaultdict of something else than a type");
                }
                return {Dict{std::make_shared<std::vector<std::pair<Value, Value>>>()}};
            }
            case Function::inert_record:
            case Function::type_name:
                throw Refused("the pickle calls " + function.name +
                              ", which a checkpoint only names");
            case Function::storage_type:
                break;
        }
        throw Refused("the pickle calls a storage type");
    }

    // (storage, offset, sizes, strides, requires_grad, hooks[, metadata])
    torch::Tensor rebuild_tensor(std::vector<Value>& arguments) {
        if (arguments.size() < 4)
            throw Refused("the pickle rebuilds a tensor from too few arguments");
        const Storage& storage = as<Storage>(arguments[0], "a storage");
        const std::int64_t offset = as<std::int64_t>(arguments[1], "a storage offset");
        const auto sizes = integers(arguments[2], "a tensor's sizes");
        const auto strides = integers(arguments[3], "a tensor's strides");
        // Counted in whole elements, as are the offset and the strides it is compared with.
        const auto count =
            static_cast<std::int64_t>(storage.storage.nbytes() / c10::elementSize(storage.type));
        if (sizes.size() != strides.size() || offset < 0)
            throw Refused("a tensor's layout is malformed");
        // The last element the layout reaches must lie inside the storage.
        std::int64_t last = offset;
        bool empty = false;
        for (std::size_t index = 0; index < sizes.size(); ++index) {
            if (sizes[index] < 0 || strides[index] < 0)
                throw Refused("a tensor's layout is malformed");
            if (sizes[index] == 0) empty = true;
            std::int64_t reach = 0;
            // Strides are not negative here, so the farthest element is the one with the highest
            // index in each dimension. Sizes (2, 3) with strides (3, 1) and offset 4 reach 4 + 1 *
            // 3 + 2 * 1 = 9, so the storage needs at least ten elements. A tensor without
            // dimensions reaches just its offset.
            if (__builtin_mul_overflow(sizes[index] == 0 ? 0 : sizes[index] - 1, strides[index],
                                       &reach) ||
                __builtin_add_overflow(last, reach, &last)) {
                throw Refused("a tensor reaches beyond its storage");
            }
        }
        // A tensor with a dimension of zero reads no element, so its offset does not have to lie
        // inside the storage.
        if (!empty && last >= count) throw Refused("a tensor reaches beyond its storage");
        // The empty tensor only supplies the element type; set_() lays it over the shared storage
        // without copying any weights.
        return torch::empty({0}, torch::TensorOptions().dtype(storage.type))
            .set_(storage.storage, offset, sizes, strides);
    }
};

// Adds the tensors of `value` under `prefix`.
void collect(Value& value, const std::string& prefix, WeightMap& weights) {
    if (auto* tensor = std::get_if<torch::Tensor>(&value.value)) {
        // This copies the tensor's handle, not its data. The handle keeps the storage alive after
        // the Unpickler and the archive are gone.
        weights.emplace(prefix, *tensor);
        return;
    }
    auto* dict = std::get_if<Dict>(&value.value);
    if (dict == nullptr) {
        // A number or a list among the weights is refused, not skipped. A checkpoint that also
        // holds such values at its top level is read by naming the entry with the weights.
        throw Refused("the checkpoint holds something else than a tensor at \"" + prefix + "\"");
    }
    for (auto& [key, item] : *dict->entries) {
        const auto* name = std::get_if<std::string>(&key.value);
        if (name == nullptr) throw Refused("the checkpoint has a key that is not a text");
        // The names are joined as a state dictionary's are: "encoder" holding "weight" gives
        // "encoder.weight". At the top the prefix is empty and no dot is put before the name.
        collect(item, prefix.empty() ? *name : prefix + "." + *name, weights);
    }
}

}  // namespace

namespace {

// `open` is called inside the try block, so an archive that cannot be opened becomes a problem
// text like other failures. `prefix` names the checkpoint in each message. Refused and c10::Error
// are caught before std::exception, their common base, which would otherwise take them and lose
// their own wording.
template <typename Open>
WeightsRead read_checkpoint(const std::string& prefix, std::string_view entry, Open open) {
    try {
        const std::unique_ptr<caffe2::serialize::PyTorchStreamReader> opened = open();
        caffe2::serialize::PyTorchStreamReader& archive = *opened;
        if (!archive.hasRecord("data.pkl")) return {{}, prefix + " has no data.pkl"};
        auto [pickle, size] = archive.getRecord("data.pkl");
        Unpickler unpickler(archive, static_cast<const char*>(pickle.get()), size);
        Value value = unpickler.run();
        if (!entry.empty()) {
            auto* dict = std::get_if<Dict>(&value.value);
            std::optional<Value> inner;
            if (dict != nullptr) {
                for (auto& [key, item] : *dict->entries) {
                    const auto* name = std::get_if<std::string>(&key.value);
                    // The last pair with this name wins, as it would in a Python dictionary. The
                    // value is copied out, which shares its contents, so that it survives when the
                    // dictionary around it is replaced below.
                    if (name != nullptr && *name == entry) inner = item;
                }
            }
            if (!inner) return {{}, prefix + " holds no \"" + std::string(entry) + "\""};
            value = std::move(*inner);
        }
        if (!std::holds_alternative<Dict>(value.value)) {
            return {{}, prefix + " is not a dictionary of tensors"};
        }
        // Filled apart from what the handlers return: when collect() throws halfway, the caller
        // gets empty weights and a problem, not part of the weights.
        WeightsRead read;
        collect(value, {}, read.weights);
        return read;
    } catch (const Refused& refused) {
        return {{}, prefix + " is refused: " + refused.what()};
    } catch (const c10::Error& error) {
        return {{}, prefix + " cannot be read: " + error.what_without_backtrace()};
    } catch (const std::exception& error) {
        return {{}, prefix + " cannot be read: " + error.what()};
    }
}

}  // namespace

WeightsRead read_checkpoint_archive(const std::string& archive_path, std::string_view entry) {
    return read_checkpoint("the checkpoint " + archive_path, entry, [&] {
        return std::make_unique<caffe2::serialize::PyTorchStreamReader>(archive_path);
    });
}

WeightsRead read_checkpoint_member(const std::string& archive_path, std::string_view member,
                                   std::string_view entry) {
    // `opened` must live until read_checkpoint returns, as the lambda refers to it. A problem in
    // finding or opening the member is passed on as it is, before a checkpoint is looked for in
    // it.
    ArchiveMember opened = open_archive_member(archive_path, member);
    if (!opened.problem.empty()) return {{}, std::move(opened.problem)};
    return read_checkpoint(
        "the checkpoint " + std::string(member) + " of " + archive_path, entry,
        [&] { return std::make_unique<caffe2::serialize::PyTorchStreamReader>(opened.reader); });
}

}  // namespace palomir::ai::plugin::detail
