/*
 * Init builds the anchors of each level from the config, and GetProposals uses them to decode the
 * network's heads. A first pass over the levels turns logits into scores and stores those above
 * the threshold as candidates; a second pass applies the deltas to the shifted anchors, clips the
 * boxes and drops small ones. The survivors of all levels are then sorted together, cut to the
 * best few and thinned by NonMaxSuppression. Boxes have inclusive corners throughout, so a width
 * is x2 - x1 + 1.
 */
#include "orrery/Glint/modules/private_utils/src/ssd_multi_scale_proposal_layer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "orrery/Glint/modules/utils/src/glint_codes.h"
#include "orrery/Glint/modules/utils/src/report_assert.h"

namespace glint {
namespace private_utils {
namespace ssd {
namespace {

const char kModule[] = "modules\\private_utils\\src\\ssd_multi_scale_proposal_layer";

// The index counts elements, not bytes. Any width other than 8 is read as int16_t, matching the
// element size HeadFits demands.
float ReadValue(const predict::NetOutput& head, size_t index, int32_t bit_width) {
  if (bit_width == 8)
    return static_cast<const int8_t*>(head.data)[index];
  return static_cast<const int16_t*>(head.data)[index];
}

// Strictly greater, as std::sort requires; the order among equal scores is unspecified.
bool ByScore(const Proposal& a, const Proposal& b) {
  return a.score > b.score;
}

// The heads must hold the elements they are read as; a network whose outputs disagree
// with the configuration is skipped rather than read out of bounds.
bool HeadFits(const predict::NetOutput& head, int32_t bit_width) {
  const int32_t elem = bit_width == 8 ? 1 : 2;
  return head.data && head.type == elem && head.num == 1 && head.height > 0 && head.width > 0 &&
         head.channel > 0;
}

}  // namespace

// Each ratio reshapes the base square at roughly equal area, then each scale enlarges it around
// the origin. Base 16 with ratio 2 gives w = round(sqrt(128)) = 11 and h = 22; base 16 with ratio
// 1 and scale 2 gives {-16, -16, 15, 15}, 32 pixels a side. The loop nesting fixes the anchor
// index, which must agree with the channel order of the heads.
std::vector<Anchor> GenerateAnchors(int32_t base_size,
                                    const std::vector<float>& scales,
                                    const std::vector<float>& ratios) {
  std::vector<Anchor> anchors;
  const float area = static_cast<float>(base_size) * static_cast<float>(base_size);
  for (float r : ratios) {
    const float w = std::roundf(static_cast<float>(std::sqrt(static_cast<double>(area / r))));
    const float h = std::roundf(w * r);
    for (float s : scales) {
      const float sw = s * w, sh = s * h;
      anchors.push_back({-sw / 2, -sh / 2, -sw / 2 + sw - 1, -sh / 2 + sh - 1, 0});
    }
  }
  return anchors;
}

// Greedy: each box still standing is kept and strikes out later ones that overlap it too much, so
// the input order decides who wins.
void NonMaxSuppression(std::vector<Proposal>* proposals,
                       int32_t pre_n,
                       int32_t post_n,
                       float threshold) {
  const int32_t n = std::min<int32_t>(pre_n, static_cast<int32_t>(proposals->size()));
  // A negative pre_n would otherwise turn into a huge size_t.
  std::vector<bool> suppressed(static_cast<size_t>(std::max(n, 0)), false);
  std::vector<Proposal> kept;
  for (int32_t i = 0; i < n; ++i) {
    if (suppressed[i])
      continue;
    const Proposal& a = (*proposals)[i];
    kept.push_back(a);
    if (static_cast<int32_t>(kept.size()) >= post_n)
      break;
    const float area_a = (a.x2 - a.x1 + 1) * (a.y2 - a.y1 + 1);
    for (int32_t j = i + 1; j < n; ++j) {
      if (suppressed[j])
        continue;
      const Proposal& b = (*proposals)[j];
      // Boxes that share no pixel are skipped before any area is computed.
      if (a.x1 > b.x2 || a.y1 > b.y2 || b.x1 > a.x2 || b.y1 > a.y2)
        continue;
      const float iw = std::max(0.0f, std::min(a.x2, b.x2) - std::max(a.x1, b.x1) + 1);
      const float ih = std::max(0.0f, std::min(a.y2, b.y2) - std::max(a.y1, b.y1) + 1);
      const float inter = iw * ih;
      const float area_b = (b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1);
      // Intersection over union: two 10 x 10 boxes shifted by 5 share 50 pixels, and 50 / 150 =
      // 0.33 exceeds a threshold of 0.2. An overlap equal to the threshold survives.
      if (inter / (area_b + area_a - inter) > threshold)
        suppressed[j] = true;
    }
  }
  proposals->swap(kept);
}

int MultiScaleProposalLayer::Init(const SsdConfig& config) {
  anchors_.reset(new (std::nothrow) AnchorSet());
  if (!anchors_) {
    ReportAssert("p_proposal_", "Init", kModule, 194);
    return GLINT_E_ALLOC;
  }
  anchors_->score_threshold = config.score_threshold;
  for (size_t i = 0; i < config.base_sizes.size(); ++i) {
    // A level without its own scales or ratios uses the single value 1, so base size 16 yields one
    // anchor {-8, -8, 7, 7}.
    static const std::vector<float> kOne = {1.0f};
    const auto& scales = i < config.scales.size() ? config.scales[i] : kOne;
    const auto& ratios = i < config.ratios.size() ? config.ratios[i] : kOne;
    anchors_->levels.push_back(GenerateAnchors(config.base_sizes[i], scales, ratios));
  }
  base_sizes_ = config.base_sizes;
  min_sizes_ = config.min_sizes;
  strides_ = config.strides;
  pre_nms_top_n_ = config.pre_nms_top_n;
  post_nms_top_n_ = config.post_nms_top_n;
  nms_threshold_ = config.nms_threshold;
  score_threshold_ = config.score_threshold;
  bit_width_ = config.bit_width;
  return GLINT_OK;
}

std::vector<Proposal> MultiScaleProposalLayer::GetProposals(
    const std::vector<predict::NetOutput>& bboxs,
    const std::vector<predict::NetOutput>& scores,
    int32_t input_width,
    int32_t input_height) {
  std::vector<Proposal> proposals;
  if (bboxs.size() != scores.size()) {
    ReportAssert("bboxs.size() == scores.size()", "GetProposals", kModule, 228);
    return proposals;
  }
  // The shortest list bounds the levels, so every index below is valid in all of them; before Init
  // there are none and the result is empty.
  const size_t levels = std::min({scores.size(), strides_.size(), min_sizes_.size(),
                                  anchors_ ? anchors_->levels.size() : size_t{0}});
  candidates_.resize(levels);
  for (size_t i = 0; i < levels; ++i) {
    std::vector<Candidate>& found = candidates_[i];
    found.clear();
    const predict::NetOutput& box = bboxs[i];
    const predict::NetOutput& score = scores[i];
    // Two channels per anchor: background and hand.
    const int32_t anchors = score.channel / 2;
    // A level whose heads disagree is skipped and the others still count. The network may use
    // fewer anchors than were generated, but not more, because j indexes the anchor list later.
    if (!HeadFits(box, bit_width_) || !HeadFits(score, bit_width_) || box.height != score.height ||
        box.width != score.width || box.channel != 4 * anchors ||
        anchors > static_cast<int32_t>(anchors_->levels[i].size())) {
      continue;
    }
    // Heads are fixed point with fl fractional bits: with fl = 5 a raw 40 means 40 / 32 = 1.25.
    const float box_scale = std::ldexp(1.0f, -box.fl);
    const float score_scale = std::ldexp(1.0f, -score.fl);
    for (int32_t y = 0; y < score.height; ++y) {
      for (int32_t x = 0; x < score.width; ++x) {
        const size_t pos = static_cast<size_t>(y) * score.width + x;
        for (int32_t j = 0; j < anchors; ++j) {
          // With 2 anchors a position spans 4 channels, so position 3, anchor 1 has its background
          // logit at 13 and its hand logit at 15.
          const float bg = ReadValue(score, pos * score.channel + j, bit_width_) * score_scale;
          const float fg =
              ReadValue(score, pos * score.channel + anchors + j, bit_width_) * score_scale;
          // Double keeps exp finite for logits above about 88, where float would overflow.
          const double e_fg = std::exp(static_cast<double>(fg));
          const double e_bg = std::exp(static_cast<double>(bg));
          const float s = static_cast<float>(e_fg / (e_fg + e_bg));
          // Logits 1 and 0 give 0.73 and pass a threshold of 0.65; 0.5 and 0 give 0.62 and are
          // dropped here, before any box is decoded.
          if (s < score_threshold_)
            continue;
          const size_t base = pos * box.channel + j;
          found.push_back({ReadValue(box, base, bit_width_) * box_scale,
                           ReadValue(box, base + anchors, bit_width_) * box_scale,
                           ReadValue(box, base + 2 * anchors, bit_width_) * box_scale,
                           ReadValue(box, base + 3 * anchors, bit_width_) * box_scale, s, x, y, j});
        }
      }
    }
  }
  for (size_t i = 0; i < levels; ++i) {
    const float stride = static_cast<float>(strides_[i]);
    const float min_size = static_cast<float>(min_sizes_[i]);
    for (const Candidate& c : candidates_[i]) {
      if (c.score < score_threshold_)
        continue;
      const Anchor& a = anchors_->levels[i][c.anchor];
      // Moves the anchor to its cell: at stride 16, cell 3 shifts {-8, 7} to {40, 55}.
      const float x1 = a.x1 + stride * c.x, y1 = a.y1 + stride * c.y;
      const float x2 = a.x2 + stride * c.x, y2 = a.y2 + stride * c.y;
      const float aw = x2 - x1 + 1, ah = y2 - y1 + 1;
      const float cx = x1 + aw * 0.5f, cy = y1 + ah * 0.5f;
      // Centre deltas are in units of the anchor's size, and size deltas are logarithms. For the
      // anchor 40 to 55, dx = 0.25 and dw = 0 move the centre from 48 to 52 and keep width 16,
      // giving corners 44 and 59.
      const float pw = std::exp(c.dw) * aw, ph = std::exp(c.dh) * ah;
      const float px = cx + c.dx * aw, py = cy + c.dy * ah;
      auto clip = [](float v, int32_t limit) {
        float t = std::trunc(v);
        if (!(t > 0))  // also catches NaN from a runaway delta
          t = 0;
        return std::min(t, static_cast<float>(limit - 1));
      };
      const float bx1 = clip(px - pw * 0.5f, input_width);
      const float by1 = clip(py - ph * 0.5f, input_height);
      const float bx2 = clip(px - pw * 0.5f + pw - 1, input_width);
      const float by2 = clip(py - ph * 0.5f + ph - 1, input_height);
      // Tested after clipping, so a box lying mostly outside the input is judged by the part that
      // remains.
      if (bx2 - bx1 + 1 >= min_size && by2 - by1 + 1 >= min_size)
        proposals.push_back({bx1, by1, bx2, by2, c.score});
    }
  }
  // With too few boxes to cut, all are sorted. Otherwise only the best pre_nms_top_n_ are put in
  // order and the rest erased; the size test keeps top within the vector.
  if (static_cast<int32_t>(proposals.size()) < pre_nms_top_n_) {
    std::sort(proposals.begin(), proposals.end(), ByScore);
  } else {
    const auto top = proposals.begin() + std::max(pre_nms_top_n_, 0);
    std::partial_sort(proposals.begin(), top, proposals.end(), ByScore);
    proposals.erase(top, proposals.end());
  }
  NonMaxSuppression(&proposals, pre_nms_top_n_, post_nms_top_n_, nms_threshold_);
  return proposals;
}

}  // namespace ssd
}  // namespace private_utils
}  // namespace glint
