#include "camera/parameter_helpers.h"

#include "camera/Projector.h"

#include "base/angles.h"

#include <cmath>

namespace tarsin {

namespace {

std::shared_ptr<Projector> usableProjector(const ObservationParameter& observation)
{
    std::shared_ptr<Projector> projector = ProjectorCreator::create(observation);
    if (!projector || !projector->ready())
        return nullptr;
    return projector;
}

}  // namespace

std::vector<float> repeatedToVector(const google::protobuf::RepeatedField<float>& field)
{
    return std::vector<float>(field.begin(), field.end());
}

std::vector<float> completedWithDefaults(std::vector<float> values, const std::vector<float>& defaults)
{
    for (size_t i = values.size(); i < defaults.size(); ++i)
        values.push_back(defaults[i]);
    return values;
}

std::vector<float> repeatedToVectorWithDefaults(const google::protobuf::RepeatedField<float>& field,
                                                const std::vector<float>& defaults)
{
    return completedWithDefaults(repeatedToVector(field), defaults);
}

std::vector<float> degreesToRadians(const std::vector<float>& degrees)
{
    std::vector<float> radians;
    radians.reserve(degrees.size());
    for (float d : degrees)
        radians.push_back(static_cast<float>(degreesToRadians(static_cast<double>(d))));
    return radians;
}

void appendMat33(google::protobuf::RepeatedField<float>* field, const cv::Matx33d& m)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            field->Add(static_cast<float>(m(r, c)));
}

bool horizontalRangeToColumns(const ObservationParameter& observation, float& h0, float& h1, int& x0, int& x1)
{
    const std::shared_ptr<Projector> projector = usableProjector(observation);
    if (!projector)
        return false;
    float v0 = -1, v1 = -1;
    int y0 = 0, y1 = 0;
    projector->angleRangeToRoi(h0, h1, v0, v1, x0, x1, y0, y1);
    return true;
}

ObservationParameter cropHorizontalRange(const ObservationParameter& observation, float h0, float h1)
{
    const std::shared_ptr<Projector> projector = usableProjector(observation);
    if (!projector)
        return ObservationParameter();
    const std::vector<float> vertical = projector->verticalAngleRange();
    const float v0 = vertical.size() > 0 ? vertical[0] : 0.0f;
    const float v1 = vertical.size() > 1 ? vertical[1] : 0.0f;
    projector->setAngleRange(h0, h1, v0, v1);
    return projector->parameter();
}

std::vector<int> observationRoi(const ObservationParameter& observation)
{
    const std::shared_ptr<Projector> projector = usableProjector(observation);
    if (!projector)
        return {};
    return projector->roi();
}

}  // namespace tarsin
