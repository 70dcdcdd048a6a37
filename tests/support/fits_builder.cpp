/*
 * Builds FITS byte strings for tests: each card is exactly 80 bytes, the header closes with an END
 * card and is padded with spaces to a multiple of 2880, then zero bytes of data follow. lightCards
 * supplies a typical light-frame header that tests extend with more cards.
 */
#include "support/fits_builder.h"

namespace fh::test {

std::string rawCard(const std::string& text) {
    // Longer text is cut to 80 bytes and shorter text is padded with spaces.
    std::string c = text.substr(0, 80);
    c.resize(80, ' ');
    return c;
}

std::string card(const std::string& keyword, const std::string& value, const std::string& comment) {
    std::string k = keyword;
    // The keyword is padded or cut to 8 bytes, so "= " always sits at the 9th and 10th bytes.
    k.resize(8, ' ');
    std::string text = k + "= " + value;
    if (!comment.empty()) text += " / " + comment;
    return rawCard(text);
}

std::string fitsFile(const std::vector<std::string>& cards, size_t dataBytes) {
    std::string out;
    for (const auto& c : cards) out += c;
    out += rawCard("END");
    // Rounds up to whole blocks: 16 cards are 1280 bytes and become 2880, and 37 cards are 2960
    // bytes and become 5760.
    out.resize((out.size() + 2879) / 2880 * 2880, ' ');
    out.append(dataBytes, '\0');
    return out;
}

std::vector<std::string> lightCards(const std::string& object, const std::string& site, const std::string& dateObs) {
    return {card("SIMPLE", "T"),
            card("BITPIX", "16"),
            card("NAXIS", "2"),
            card("NAXIS1", "6248"),
            card("NAXIS2", "4176"),
            card("OBJECT", "'" + object + "'"),
            card("OBSERVAT", "'" + site + "'"),
            card("IMAGETYP", "'Light Frame'"),
            card("EXPTIME", "300."),
            card("DATE-OBS", "'" + dateObs + "'"),
            card("TELESCOP", "'RedCat 51'"),
            card("INSTRUME", "'ZWO ASI2600MM Pro'"),
            card("FOCALLEN", "250."),
            card("XPIXSZ", "3.76"),
            card("XBINNING", "1")};
}

}  // namespace fh::test
