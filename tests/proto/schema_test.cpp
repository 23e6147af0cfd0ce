// The descriptor compiled from tarsin.proto is checked against the schema as
// the system's records define it, and the wire bytes of a few hand-made
// records against their known encodings.

#include "tarsin.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

// "<message> <number> <name> <type> <label>"; a type that is neither a scalar
// keyword nor "bytes" is the full name of a message or enum below tarsin.
constexpr const char* kFields = R"(
CameraParameter 1 width int32 singular
CameraParameter 2 height int32 singular
CameraParameter 3 principal float repeated
CameraParameter 4 focal float singular
CameraParameter 5 fov float singular
CameraParameter 6 alpha float singular
CameraParameter 7 skew float singular
CameraParameter 8 rotation float repeated
CameraParameter 9 translation float repeated
CameraParameter 10 lens_type CameraParameter.LensType singular
CameraParameter 11 distortion_type CameraParameter.DistortionType singular
CameraParameter 12 distortion float repeated
CameraParameter 13 norm_distance float singular
CameraParameter 14 lens_flip CameraParameter.LensFlip singular
RigParameter 1 width int32 singular
RigParameter 2 height int32 singular
RigParameter 3 rotation float repeated
RigParameter 4 translation float repeated
RigParameter 5 camera CameraParameter repeated
RigParameter 6 info string singular
EquirectangularParameter 1 h_fov float repeated
EquirectangularParameter 2 v_fov float repeated
EquirectangularParameter 3 width float singular
EquirectangularParameter 4 height float singular
EquirectangularParameter 5 focal float repeated
EquirectangularParameter 6 rotation float repeated
EquirectangularParameter 7 translation float repeated
EquirectangularParameter 8 vertical bool singular
CylindricalParameter 1 h_fov float repeated
CylindricalParameter 2 v_fov float repeated
CylindricalParameter 3 width float singular
CylindricalParameter 4 height float singular
CylindricalParameter 5 focal float repeated
CylindricalParameter 6 rotation float repeated
CylindricalParameter 7 translation float repeated
CylindricalParameter 8 vertical bool singular
RectilinearParameter 1 h_fov float repeated
RectilinearParameter 2 v_fov float repeated
RectilinearParameter 3 width float singular
RectilinearParameter 4 height float singular
RectilinearParameter 5 focal float repeated
RectilinearParameter 6 rotation float repeated
RectilinearParameter 7 translation float repeated
CubemapParameter 1 cubemap_type CubemapParameter.CubemapType singular
CubemapParameter 3 width float singular
CubemapParameter 4 height float singular
CubemapParameter 5 expand_coef float singular
CubemapParameter 6 rotation float repeated
CubemapParameter 7 translation float repeated
OdsParameter 1 h_fov float repeated
OdsParameter 2 v_fov float repeated
OdsParameter 3 width float singular
OdsParameter 4 height float singular
OdsParameter 5 focal float repeated
OdsParameter 6 rotation float repeated
OdsParameter 7 translation float repeated
OdsParameter 8 vertical bool singular
OdsParameter 9 if_left bool singular
ObservationParameter 1 observation_type ObservationParameter.ObservationType singular
ObservationParameter 2 camera_parameter CameraParameter singular
ObservationParameter 3 equirectangular_parameter EquirectangularParameter singular
ObservationParameter 4 cylindrical_parameter CylindricalParameter singular
ObservationParameter 5 rectilinear_parameter RectilinearParameter singular
ObservationParameter 6 cubemap_parameter CubemapParameter singular
ObservationParameter 7 ods_parameter OdsParameter singular
ObservationProto 1 observation_parameter ObservationParameter singular
ObservationProto 2 frame_proto DatumProto singular
ObservationProto 3 mask_proto DatumProto singular
DatumProto 1 width int32 singular
DatumProto 2 height int32 singular
DatumProto 3 channels int32 singular
DatumProto 4 depth DatumProto.Depth singular
DatumProto 5 data_bytes bytes repeated
ImageSource 1 path string repeated
VideoSource 1 path string repeated
DataSource 1 datum_proto DatumProto singular
DataSource 2 image_source ImageSource singular
DataSource 3 video_source VideoSource singular
DataSource 4 live_source LiveSource singular
WarperProto 1 src_param ObservationParameter singular
WarperProto 2 dst_param ObservationParameter singular
WarperProto 3 xmap DatumProto singular
WarperProto 4 ymap DatumProto singular
WarperProto 5 mask DatumProto singular
OptionsProto 1 key string repeated
OptionsProto 2 value string repeated
OpticalFLowContextProto 1 u_match DatumProto singular
OpticalFLowContextProto 2 v_match DatumProto singular
OpticalFLowContextProto 3 conf DatumProto singular
OpticalFLowContextProto 4 invU_match DatumProto singular
OpticalFLowContextProto 5 invV_match DatumProto singular
OpticalFLowContextProto 6 invConf DatumProto singular
OpticalFLowContextProto 7 u DatumProto singular
OpticalFLowContextProto 8 v DatumProto singular
OpticalFLowContextProto 9 invU DatumProto singular
OpticalFLowContextProto 10 invV DatumProto singular
OpticalFLowContextProto 11 alpha0 DatumProto singular
OpticalFLowContextProto 12 alpha1 DatumProto singular
OpticalFLowContextProto 13 occ_mask0 DatumProto singular
OpticalFLowContextProto 14 occ_mask1 DatumProto singular
StitcherProto 1 stitcher_type StitcherProto.StitcherType singular
StitcherProto 2 rig RigParameter singular
StitcherProto 3 dst_parameter ObservationParameter singular
StitcherProto 5 description string singular
StitcherProto 6 slice_equiretangular_stitcher SliceEquiStitcherProto singular
WarpSpaceProto 1 warper WarperProto repeated
SliceEquiStitcherProto 1 warp_space WarpSpaceProto singular
DepthFrameDataProto 1 version string singular
DepthFrameDataProto 2 source_description string singular
DepthFrameDataProto 3 rig_corrected bool singular
DepthFrameDataProto 4 depth_proto DatumProto singular
DepthFrameDataProto 5 depth_description string singular
DepthFrameDataProto 6 rig RigParameter singular
FeaturePointProto 1 camera_idx int32 singular
FeaturePointProto 2 x float singular
FeaturePointProto 3 y float singular
PointsPairProto 1 point_type PointsPairProto.PointType singular
PointsPairProto 2 point FeaturePointProto repeated
DepthUserDataProto 1 version string singular
DepthUserDataProto 2 source_description string singular
DepthUserDataProto 3 rig_corrected bool singular
DepthUserDataProto 4 point_pair PointsPairProto repeated
)";

// "<enum> <value>=<number>..."
constexpr const char* kEnums = R"(
CameraParameter.LensType FTHETA=0 RECTILINEAR=1
CameraParameter.DistortionType THETA_DISTORTION=0 RADIUS_DISTORTION=1
CameraParameter.LensFlip NO_FLIP=0 AROUND_X=1 AROUND_Y=2 BOTH_XY=3
CubemapParameter.CubemapType TARSIN_3x2=0 TARSIN_2x3=1 EAC_TARSIN_3x2=2 EAC_TARSIN_2x3=3 FACEBOOK_3x2=10
ObservationParameter.ObservationType CAMERA=0 EQUIRECTANGULAR=1 CYLINDRICAL=2 RECTILINEAR=3 CUBEMAP=4 ODS_EQUIRECTANGULAR=5
DatumProto.Depth UCHAR_8=0 INT_32=1 FLOAT_32=2 DOUBLE_64=3
DataSource.DataSourceType DATUM_PROTO=0 IMAGE_SOURCE=1 VIDEO_SOURCE=2 LIVE_SOURCE=3
StitcherProto.StitcherType SLICE_EQUIRECTANGULAR=0 SLICE_CYLINDRICAL=1 OMNI_EQUIRECTANGULAR=2 OMNI_CYLINDRICAL=3 SLICE_EQUI_LIVE=4 DEPTH_CYLINDRICAL=5 GROUND_TRUTH=6 SLICE_EQUI_OPTFLOW=7
PointsPairProto.PointType USER_CLICK=0 FEATURE_MATCHING=1
)";

// Top-level messages in declaration order: FileLevelRules checks them position by position, and
// EveryFieldMatchesTheTable uses the list to compare field counts, so a message added, removed or
// moved in tarsin.proto must change here too. LiveSource has no row in kFields and is therefore
// expected to have no fields.
const std::vector<std::string> kMessageOrder = {"CameraParameter",
                                                "RigParameter",
                                                "EquirectangularParameter",
                                                "CylindricalParameter",
                                                "RectilinearParameter",
                                                "CubemapParameter",
                                                "OdsParameter",
                                                "ObservationParameter",
                                                "ObservationProto",
                                                "DatumProto",
                                                "ImageSource",
                                                "VideoSource",
                                                "LiveSource",
                                                "DataSource",
                                                "WarperProto",
                                                "OptionsProto",
                                                "OpticalFLowContextProto",
                                                "StitcherProto",
                                                "WarpSpaceProto",
                                                "SliceEquiStitcherProto",
                                                "DepthFrameDataProto",
                                                "FeaturePointProto",
                                                "PointsPairProto",
                                                "DepthUserDataProto"};

// Any generated message leads to the same file descriptor; CameraParameter serves as the way in.
const FileDescriptor* schemaFile()
{
    return tarsin::CameraParameter::descriptor()->file();
}

// Spells a field's type the way kFields does, so the two can be compared as plain strings.
std::string typeOf(const FieldDescriptor* field)
{
    switch (field->type()) {
    case FieldDescriptor::TYPE_INT32: return "int32";
    case FieldDescriptor::TYPE_FLOAT: return "float";
    case FieldDescriptor::TYPE_BOOL: return "bool";
    case FieldDescriptor::TYPE_STRING: return "string";
    case FieldDescriptor::TYPE_BYTES: return "bytes";
    // substr(7) drops the seven characters of "tarsin.", turning tarsin.CameraParameter.LensType
    // into CameraParameter.LensType as written in the table.
    case FieldDescriptor::TYPE_ENUM: return field->enum_type()->full_name().substr(7);
    case FieldDescriptor::TYPE_MESSAGE: return field->message_type()->full_name().substr(7);
    // Any other type, such as int64 or double, gives a string that no table row holds, so the
    // comparison fails and names the type.
    default: return "unexpected type " + std::string(field->type_name());
    }
}

TEST(SchemaDescriptor, FileLevelRules)
{
    const FileDescriptor* file = schemaFile();
    EXPECT_EQ(file->name(), "tarsin.proto");
    EXPECT_EQ(file->package(), "tarsin");
    // Proto3 is what makes scalar fields presence-free and leaves zero values out of the encoding,
    // which the wire tests below depend on.
    EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
    // The schema must stand alone: no imports, services, extensions or top-level enums.
    EXPECT_EQ(file->dependency_count(), 0);
    EXPECT_EQ(file->service_count(), 0);
    EXPECT_EQ(file->extension_count(), 0);
    EXPECT_EQ(file->enum_type_count(), 0);
    // An options message that serializes to nothing means no file option is set at all.
    EXPECT_EQ(file->options().ByteSizeLong(), 0u);

    ASSERT_EQ(file->message_type_count(), static_cast<int>(kMessageOrder.size()));
    int nestedEnums = 0;
    for (int i = 0; i < file->message_type_count(); ++i) {
        const Descriptor* message = file->message_type(i);
        EXPECT_EQ(message->name(), kMessageOrder[i]) << "message at position " << i;
        // No oneofs and no nested messages; enums are the only nested declarations allowed.
        EXPECT_EQ(message->oneof_decl_count(), 0) << message->name();
        EXPECT_EQ(message->nested_type_count(), 0) << message->name();
        EXPECT_EQ(message->options().ByteSizeLong(), 0u) << message->name();
        nestedEnums += message->enum_type_count();
        for (int f = 0; f < message->field_count(); ++f) {
            const FieldDescriptor* field = message->field(f);
            // Proto3 forbids explicit defaults, so every field reads as zero, empty or the first
            // enum value when it is absent.
            EXPECT_FALSE(field->has_default_value()) << field->full_name();
            EXPECT_EQ(field->options().ByteSizeLong(), 0u) << field->full_name();
            if (f > 0) {
                // Field numbers must rise in declaration order; a field added out of order fails
                // here even if every table row matches.
                EXPECT_LT(message->field(f - 1)->number(), field->number()) << field->full_name();
            }
        }
    }
    // Nine nested enums, one for each line of kEnums, including DataSource.DataSourceType, which
    // no field in kFields uses.
    EXPECT_EQ(nestedEnums, 9);
}

TEST(SchemaDescriptor, EveryFieldMatchesTheTable)
{
    // Each row is read as five words; operator>> skips the newlines, and the loop ends at the
    // first row that cannot be read in full.
    std::istringstream table(kFields);
    std::string messageName, name, type, label;
    int number = 0;
    std::map<std::string, int> fieldsPerMessage;
    while (table >> messageName >> number >> name >> type >> label) {
        SCOPED_TRACE(messageName + "." + name);
        const Descriptor* message = schemaFile()->FindMessageTypeByName(messageName);
        ASSERT_NE(message, nullptr);
        // Fields are looked up by number, so a renamed field shows up as a name mismatch rather
        // than as a missing field.
        const FieldDescriptor* field = message->FindFieldByNumber(number);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->name(), name);
        EXPECT_EQ(typeOf(field), type);
        EXPECT_EQ(field->is_repeated() ? "repeated" : "singular", label);
        // A proto3 scalar with presence would be one declared optional; only message fields may
        // track presence.
        EXPECT_FALSE(field->has_presence() && field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
            << "proto3 scalars have no explicit presence";
        // Counting the rows per message lets the loop below catch fields in the file that the
        // table leaves out.
        ++fieldsPerMessage[messageName];
    }
    for (const std::string& messageName : kMessageOrder) {
        const Descriptor* message = schemaFile()->FindMessageTypeByName(messageName);
        // operator[] yields 0 for a message with no rows, such as LiveSource, so that message must
        // declare no fields.
        EXPECT_EQ(message->field_count(), fieldsPerMessage[messageName]) << messageName;
    }
}

TEST(SchemaDescriptor, EveryEnumValueMatchesTheTable)
{
    std::istringstream table(kEnums);
    std::string line;
    // The raw string starts with a newline, so the first line read is empty and skipped.
    while (std::getline(table, line)) {
        if (line.empty())
            continue;
        std::istringstream words(line);
        std::string enumName, entry;
        words >> enumName;
        SCOPED_TRACE(enumName);
        // The generated pool holds enums by full name, so the table's name gets the "tarsin."
        // prefix.
        const EnumDescriptor* enumType = DescriptorPool::generated_pool()->FindEnumTypeByName("tarsin." + enumName);
        ASSERT_NE(enumType, nullptr);
        int index = 0;
        // Values are compared by position, so the declaration order must match the table as well
        // as the names and numbers.
        for (; words >> entry; ++index) {
            const auto equals = entry.find('=');
            ASSERT_LT(index, enumType->value_count());
            EXPECT_EQ(enumType->value(index)->name(), entry.substr(0, equals));
            // For an entry such as FACEBOOK_3x2=10, the name is the text before '=' and the number
            // the text after it.
            EXPECT_EQ(enumType->value(index)->number(), std::stoi(entry.substr(equals + 1)));
        }
        // Catches values declared in the file beyond those the line lists.
        EXPECT_EQ(enumType->value_count(), index);
    }
}

TEST(SchemaDescriptor, GeneratedValidityTests)
{
    // The generated IsValid functions accept declared numbers only: CubemapType accepts 10 but not
    // 4, which falls in the gap between its values.
    EXPECT_TRUE(tarsin::CameraParameter_LensType_IsValid(1));
    EXPECT_FALSE(tarsin::CameraParameter_LensType_IsValid(7));
    EXPECT_TRUE(tarsin::CubemapParameter_CubemapType_IsValid(10));
    EXPECT_FALSE(tarsin::CubemapParameter_CubemapType_IsValid(4));
    EXPECT_FALSE(tarsin::PointsPairProto_PointType_IsValid(7));
    // Negative numbers are rejected too, since no enum here declares one.
    EXPECT_FALSE(tarsin::PointsPairProto_PointType_IsValid(-1));
}

TEST(SchemaDescriptor, FileIsRegisteredWithTheGeneratedPoolAndFactory)
{
    const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName("tarsin.proto");
    // Finding the file by name in the generated pool must give the same object that the compiled
    // classes point to.
    ASSERT_EQ(file, schemaFile());
    const Descriptor* camera = file->FindMessageTypeByName("CameraParameter");
    // The generated factory hands back the compiled default instance, so code that builds messages
    // from descriptors gets the generated class.
    EXPECT_EQ(google::protobuf::MessageFactory::generated_factory()->GetPrototype(camera),
              &tarsin::CameraParameter::default_instance());
    // The default observation points at the parameter defaults without owning them.
    const auto& observation = tarsin::ObservationParameter::default_instance();
    // has_ stays false, while the accessor below returns the shared CameraParameter default
    // instead of allocating a submessage.
    EXPECT_FALSE(observation.has_camera_parameter());
    EXPECT_EQ(&observation.camera_parameter(), &tarsin::CameraParameter::default_instance());
}

// Renders upper-case hex bytes separated by single spaces, the form of the expected strings; an
// empty input gives an empty string.
std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (const unsigned char byte : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// The inverse of hex: each whitespace-separated word is read in base 16 and becomes one byte.
std::string bytes(const std::string& hexText)
{
    std::istringstream words(hexText);
    std::string result, word;
    while (words >> word)
        result.push_back(static_cast<char>(std::stoi(word, nullptr, 16)));
    return result;
}

// Pairs a label, a deferred serializer and the expected hex text for one wire case.
struct EncodingCase {
    const char* what;
    std::function<std::string()> serialize;
    const char* expected;
};

// Wraps a fill step into a serializer that builds a fresh message on each call, so no two cases
// share state.
template <typename Message>
std::function<std::string()> encode(std::function<void(Message&)> fill)
{
    return [fill] {
        Message message;
        fill(message);
        return message.SerializeAsString();
    };
}

TEST(SchemaWire, RecordsEncodeToTheirKnownBytes)
{
    using namespace tarsin;
    // Expected bytes follow the protobuf wire format: a tag of (field number << 3) | wire type,
    // then the value; "08 02" is field 1 as a varint holding 2, and -1 as int32 is sign-extended
    // to ten varint bytes.
    const std::vector<EncodingCase> cases = {
        {"width only", encode<CameraParameter>([](auto& m) { m.set_width(2); }), "08 02"},
        {"packed principal", encode<CameraParameter>([](auto& m) {
             // Repeated floats are packed under one tag: 0x1A is field 3, length-delimited,
             // followed by 8 bytes holding 1.0f (00 00 80 3F) and 2.0f (00 00 00 40).
             m.add_principal(1);
             m.add_principal(2);
         }),
         "1A 08 00 00 80 3F 00 00 00 40"},
        {"zero focal is skipped", encode<CameraParameter>([](auto& m) { m.set_focal(0.0f); }), ""},
        // This runtime writes -0.0 (older ones skipped it); both read back as zero.
        {"negative zero focal is written", encode<CameraParameter>([](auto& m) { m.set_focal(-0.0f); }),
         "25 00 00 00 80"},
        {"NaN focal is written",
         encode<CameraParameter>([](auto& m) { m.set_focal(std::numeric_limits<float>::quiet_NaN()); }),
         "25 00 00 C0 7F"},
        {"negative int takes ten bytes", encode<CameraParameter>([](auto& m) { m.set_width(-1); }),
         "08 FF FF FF FF FF FF FF FF FF 01"},
        {"cubemap type 10",
         encode<CubemapParameter>([](auto& m) { m.set_cubemap_type(CubemapParameter::FACEBOOK_3x2); }), "08 0A"},
        {"present empty parameter is written", encode<ObservationParameter>([](auto& m) {
             // EQUIRECTANGULAR is 1, giving "08 01".
             m.set_observation_type(ObservationParameter::EQUIRECTANGULAR);
             // mutable_ marks the empty submessage present, so it is written as field 3 with
             // length zero: "1A 00".
             m.mutable_equirectangular_parameter();
         }),
         "08 01 1A 00"},
        {"datum row of two bytes", encode<DatumProto>([](auto& m) {
             m.set_width(2);
             m.set_height(1);
             m.set_channels(1);
             // data_bytes is field 5, length-delimited (0x2A), with length 2 and then the two
             // bytes; depth stays 0 and is omitted.
             m.add_data_bytes(std::string("\x01\x02", 2));
         }),
         "08 02 10 01 18 01 2A 02 01 02"},
        {"live source is empty", encode<LiveSource>([](auto&) {}), ""},
        {"data source with empty live source", encode<DataSource>([](auto& m) { m.mutable_live_source(); }), "22 00"},
        {"all four data sources in field order", encode<DataSource>([](auto& m) {
             // Set in reverse, yet written in field-number order 1 to 4, each as an empty
             // length-delimited field.
             m.mutable_live_source();
             m.mutable_video_source();
             m.mutable_image_source();
             m.mutable_datum_proto();
         }),
         "0A 00 12 00 1A 00 22 00"},
        {"options keys before values", encode<OptionsProto>([](auto& m) {
             // Adds alternate, but all keys (field 1, 0x0A) are written before all values (field
             // 2, 0x12), because repeated fields are written field by field; keys and values pair
             // up by index alone.
             m.add_key("a");
             m.add_value("1");
             m.add_key("b");
             m.add_value("2");
         }),
         "0A 01 61 0A 01 62 12 01 31 12 01 32"},
        {"empty warp space", encode<WarpSpaceProto>([](auto&) {}), ""},
        {"empty depth user data", encode<DepthUserDataProto>([](auto&) {}), ""},
        {"slice stitcher with empty warp space",
         encode<SliceEquiStitcherProto>([](auto& m) { m.mutable_warp_space(); }), "0A 00"},
        {"feature point skips zero y", encode<FeaturePointProto>([](auto& m) {
             m.set_camera_idx(5);
             m.set_x(1.0f);
             // The zero y is left out; x is field 2 as fixed32 (0x15) holding 1.0f.
             m.set_y(0.0f);
         }),
         "08 05 15 00 00 80 3F"},
        {"feature point negative index", encode<FeaturePointProto>([](auto& m) { m.set_camera_idx(-1); }),
         "08 FF FF FF FF FF FF FF FF FF 01"},
        {"unknown point type is kept",
         encode<PointsPairProto>([](auto& m) { m.set_point_type(static_cast<PointsPairProto::PointType>(7)); }),
         "08 07"},
        {"empty depth frame", encode<DepthFrameDataProto>([](auto& m) { m.set_rig_corrected(false); }), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(c.serialize()), c.expected) << c.what;
}

TEST(SchemaWire, ParsingAcceptsUnpackedFloatsAndUnknownEnumNumbers)
{
    tarsin::CameraParameter camera;
    // 0x1D is field 3 as a single fixed32, the unpacked form; the parser accepts two such entries,
    // and reserializing packs them under 0x1A.
    ASSERT_TRUE(camera.ParseFromString(bytes("1D 00 00 80 3F 1D 00 00 00 40")));
    ASSERT_EQ(camera.principal_size(), 2);
    EXPECT_EQ(camera.principal(0), 1.0f);
    EXPECT_EQ(camera.principal(1), 2.0f);
    EXPECT_EQ(hex(camera.SerializeAsString()), "1A 08 00 00 80 3F 00 00 00 40");

    // 0x50 is field 10 (lens_type) as a varint; 7 is undeclared, but proto3 enums keep the number
    // and write it back.
    ASSERT_TRUE(camera.ParseFromString(bytes("50 07")));
    EXPECT_EQ(camera.lens_type(), 7);
    EXPECT_EQ(hex(camera.SerializeAsString()), "50 07");

    tarsin::PointsPairProto pair;
    ASSERT_TRUE(pair.ParseFromString(bytes("08 07")));
    EXPECT_EQ(pair.point_type(), 7);

    tarsin::SliceEquiStitcherProto slice;
    // An empty length-delimited submessage still counts as present after parsing.
    ASSERT_TRUE(slice.ParseFromString(bytes("0A 00")));
    EXPECT_TRUE(slice.has_warp_space());
}

TEST(SchemaWire, UndeclaredFieldDoesNotDisturbTheOthers)
{
    // StitcherProto declares no field 4. This runtime keeps unknown fields and
    // writes them back after the known ones; nothing in the system relies on
    // either dropping or keeping them.
    tarsin::StitcherProto stitcher;
    // "20 09" is field 4 as a varint holding 9, which StitcherProto does not declare; parsing goes
    // on to field 5 (0x2A), the string "a".
    ASSERT_TRUE(stitcher.ParseFromString(bytes("08 02 20 09 2A 01 61")));
    EXPECT_EQ(stitcher.stitcher_type(), tarsin::StitcherProto::OMNI_EQUIRECTANGULAR);
    EXPECT_EQ(stitcher.description(), "a");
    // Only the prefix is compared, leaving open whether the unknown field follows it.
    EXPECT_EQ(hex(stitcher.SerializeAsString()).rfind("08 02 2A 01 61", 0), 0u);
}

TEST(SchemaWire, InvalidUtf8AndTruncatedInputFailToParse)
{
    struct Case {
        const char* what;
        std::function<bool()> parse;
    };
    // Proto3 strings are checked for valid UTF-8 while parsing, so a lone FF byte fails; the float
    // needs four bytes and gets two; the length says 8 bytes and only two follow.
    const std::vector<Case> cases = {
        {"rig info FF", [] { return tarsin::RigParameter().ParseFromString(bytes("32 01 FF")); }},
        {"depth frame version FF", [] { return tarsin::DepthFrameDataProto().ParseFromString(bytes("0A 01 FF")); }},
        {"options key FF", [] { return tarsin::OptionsProto().ParseFromString(bytes("0A 01 FF")); }},
        {"truncated float", [] { return tarsin::CameraParameter().ParseFromString(bytes("25 00 00")); }},
        {"length past the end", [] { return tarsin::CameraParameter().ParseFromString(bytes("1A 08 00 00")); }},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(c.parse()) << c.what;
}

TEST(SchemaWire, MergeCopyAndClearFollowProto3Rules)
{
    tarsin::CameraParameter a, b;
    a.set_width(10);
    a.add_principal(1);
    b.set_height(20);
    b.add_principal(2);
    b.set_focal(0.0f);
    // Scalars set in b overwrite those in a, b's zero focal counts as unset and copies nothing,
    // and repeated principal appends to give {1, 2}.
    a.MergeFrom(b);
    EXPECT_EQ(a.width(), 10);
    EXPECT_EQ(a.height(), 20);
    EXPECT_EQ(a.principal_size(), 2);

    tarsin::ObservationParameter target, source;
    source.mutable_camera_parameter()->set_width(3);
    target.mutable_camera_parameter()->set_height(4);
    // Submessages merge field by field: width 3 comes from source, and the target's height 4 is
    // kept.
    target.MergeFrom(source);
    EXPECT_EQ(target.camera_parameter().width(), 3);
    EXPECT_EQ(target.camera_parameter().height(), 4);
    // CopyFrom clears the target first, so the height of 4 is lost.
    target.CopyFrom(source);
    EXPECT_EQ(target.camera_parameter().height(), 0);
    target.Clear();
    // Clear drops the submessage, so presence goes back to false.
    EXPECT_FALSE(target.has_camera_parameter());
}

}  // namespace
