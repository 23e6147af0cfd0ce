#pragma once
// Helpers over the parameter messages of tarsin.proto: repeated fields to
// vectors, degrees to radians, storing a rotation, and three queries that ask
// an observation's projector for pixel columns, a cropped parameter or its
// pixel region.

#include "tarsin.pb.h"

#include <opencv2/core.hpp>

#include <vector>

namespace tarsin {

std::vector<float> repeatedToVector(const google::protobuf::RepeatedField<float>& field);
// The values, then the defaults at the positions the values do not reach; a
// list longer than the defaults keeps all its values.
std::vector<float> completedWithDefaults(std::vector<float> values, const std::vector<float>& defaults);
// completedWithDefaults of the field's values.
std::vector<float> repeatedToVectorWithDefaults(const google::protobuf::RepeatedField<float>& field,
                                                const std::vector<float>& defaults);
// Each value through tarsin::degreesToRadians (base/angles.h), stored as float.
std::vector<float> degreesToRadians(const std::vector<float>& degrees);

// Appends the nine values of m row by row, as floats, after those already there.
void appendMat33(google::protobuf::RepeatedField<float>* field, const cv::Matx33d& m);

// Image columns [x0, x1) covered by the horizontal angles h0, h1 (radians),
// which are clamped to the projection's range in place. False, with nothing
// written, when the observation has no usable projector (cubemap, ODS, or a
// parameter the projection cannot use).
bool horizontalRangeToColumns(const ObservationParameter& observation, float& h0, float& h1, int& x0, int& x1);
// The observation with its horizontal range set to [h0, h1] and the vertical
// range kept; an empty parameter when there is no usable projector.
ObservationParameter cropHorizontalRange(const ObservationParameter& observation, float h0, float h1);
// The projector's region {x0, y0, x1, y1}; empty when there is no usable projector.
std::vector<int> observationRoi(const ObservationParameter& observation);

}  // namespace tarsin
