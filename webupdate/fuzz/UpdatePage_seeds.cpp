// Writes the page fuzz target's own seed into the folder given: a
// product-information page with every tag. Real HTML pages of other programs
// are added by scripts/fuzz.sh.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const char page[] =
      "<HTML><HEAD>\r\n"
      "<META NAME=\"wuProduct\" CONTENT=\"Quiltor Pro\">\r\n"
      "<META NAME=\"wuVersion\" CONTENT=\"8.1.0.84\">\r\n"
      "<META NAME=\"wuDownload\" CONTENT=\"http://www.varnex.example/files/qp81.exe\">\r\n"
      "<META NAME=\"wuClientSideName\" CONTENT=\"qp81.exe\">\r\n"
      "<META NAME=\"wuRedirection\" CONTENT=\"http://mirror.varnex.example/info.htm\">\r\n"
      "<META NAME=\"wuRunParameters\" CONTENT=\"/silent\">\r\n"
      "<META NAME=\"wuAuthor\" CONTENT=\"Varnex\">\r\n"
      "<META NAME=\"wuEmail\" CONTENT=\"support@varnex.example\">\r\n"
      "</HEAD><BODY>What is new</BODY></HTML>\r\n";
  if (FILE* f = std::fopen((std::string(argv[1]) + "/page.htm").c_str(), "wb")) {
    std::fwrite(page, 1, sizeof page - 1, f);
    std::fclose(f);
  }
  return 0;
}
