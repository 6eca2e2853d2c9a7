// The cookie jar: records per domain, merging, the header line, and what a server may not make it do.
#include <gtest/gtest.h>

#include <http/memory_cookie.h>

// With no host passed in there is no domain to fall back on, so the cookie is dropped and the jar
// stays empty.
TEST(MemoryCookie, ACookieWithoutADomainIsRefused) {
  CMemoryCookie jar;
  EXPECT_FALSE(jar.AddRawCookie(L"id=1; path=/"));
  EXPECT_EQ(jar.GetLastError(), L"Invalid cookie info. domain is empty.");
  EXPECT_EQ(jar.GetCookieHeader(L"example.com", L"/"), L"");
}

TEST(MemoryCookie, OneDomainsCookiesMergeAndGoBackInOrder) {
  CMemoryCookie jar;
  // domain, path, expires and secure describe the cookies and do not come back in the header; only
  // a and b do.
  ASSERT_TRUE(jar.AddRawCookie(L"a=1; b=2; domain=example.com; path=/; expires=Wed, 01 Jan 2031 00:00:00 GMT; secure"));
  // The same domain again: a takes the new value 9 and keeps its place, while c is added.
  ASSERT_TRUE(jar.AddRawCookie(L"c=3; a=9; domain=example.com"));
  EXPECT_EQ(jar.GetCookieHeader(L"example.com", L"/"), L"Cookie: a=9; b=2; c=3; ");
  // A subdomain gets the cookies too, and the host's case does not matter.
  EXPECT_EQ(jar.GetCookieHeader(L"www.EXAMPLE.com", L"/"), L"Cookie: a=9; b=2; c=3; ");
  // Ending in the same letters is not enough: the match has to begin at a dot.
  EXPECT_EQ(jar.GetCookieHeader(L"badexample.com", L"/"), L"");
  EXPECT_EQ(jar.GetCookieHeader(L"other.org", L"/"), L"");
  // The leading dot is ignored, so this joins the record of example.com.
  ASSERT_TRUE(jar.AddRawCookie(L"empty=; Path=/x; domain=.example.com"));
  // An empty value is kept but not sent; an attribute in another case is a cookie of that name.
  EXPECT_EQ(jar.GetCookieHeader(L"example.com", L"/"), L"Cookie: a=9; b=2; c=3; Path=/x; ");
}

TEST(MemoryCookie, AServerSetsCookiesOnlyForItselfOrADomainAboveIt) {
  CMemoryCookie jar;
  EXPECT_TRUE(jar.AddRawCookie(L"s=1; domain=example.com", L"update.example.com"));
  // The second argument is the host that sent the cookie. It may name itself or a parent domain,
  // but not an unrelated one, nor, as the last case shows, a domain below it.
  EXPECT_FALSE(jar.AddRawCookie(L"s=2; domain=bank.example", L"update.example.com"));
  EXPECT_EQ(jar.GetCookieHeader(L"bank.example", L"/"), L"");
  EXPECT_FALSE(jar.AddRawCookie(L"s=3; domain=update.example.com", L"example.com"));
}

TEST(MemoryCookie, AServerCannotGrowTheJarWithoutBound) {
  CMemoryCookie jar;
  for (int i = 0; i < 1000; ++i) {
    CString cookie;
    // Spreads 1000 cookies over 200 domains, five to each: d0 is offered n0, n200, n400, n600 and
    // n800.
    cookie.Format(L"n%d=v; domain=d%d.example", i, i % 200);
    jar.AddRawCookie(cookie);
  }
  int domains = 0;
  for (int i = 0; i < 200; ++i) {
    CString host;
    host.Format(L"d%d.example", i);
    // Counts the domains that still send something, which must be exactly the limit.
    domains += !jar.GetCookieHeader(host, L"/").IsEmpty();
  }
  EXPECT_EQ(domains, int(CMemoryCookie::kMaxDomains));
  CCookieInfo found;
  EXPECT_FALSE(jar.AddRawCookie(L"k=v; domain=late.example"));  // the jar is full
  // The refusal leaves no empty record behind.
  EXPECT_FALSE(jar.FindCookies(L"late.example", L"/", found));
  // A fresh jar, so that the limit on values in one domain is tested apart from the limit on
  // domains.
  CMemoryCookie one;
  for (int i = 0; i < 500; ++i) {
    CString cookie;
    cookie.Format(L"k%d=v; domain=big.example", i);
    one.AddRawCookie(cookie);
  }
  CCookieInfo big;
  ASSERT_TRUE(one.FindCookies(L"big.example", L"/", big));
  // 500 different names were offered, and those past the limit were dropped.
  EXPECT_EQ(big.ValueCount(), CMemoryCookie::kMaxValuesPerDomain);
  // A name of 5000 characters is refused for its size; d1 was among the first domains offered.
  EXPECT_FALSE(jar.AddRawCookie(CString(L'x', 5000) + L"=1; domain=d1.example"));
}
