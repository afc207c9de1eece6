// Protect and unprotect of a 16-character text, beside a bare AES-128-CBC encryption of the
// same bytes with OpenSSL (the floor: what the cipher alone costs).
#include "BenchReport.h"
#include "ZelStringProtector.h"

#include <openssl/evp.h>

namespace {

// A fixed key, so every run protects the same text under the same key.
const ProtectKey kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const std::u16string kText = u"0123456789abcdef";

void Protect16(benchmark::State& state)
{
    CZelStringProtector protector(kKey);
    std::u16string out;
    for (auto _ : state)
    {
        protector.Protect(kText, out);
        benchmark::DoNotOptimize(out.data());
    }
    // Setting items processed produces the items_per_second counter that RunAndCompare reads;
    // without it, the rate and the ratio would be 0.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Protect16);

void Unprotect16(benchmark::State& state)
{
    CZelStringProtector protector(kKey);
    std::u16string made, out;
    // The protected text is made once before the loop, so only Unprotect is timed.
    protector.Protect(kText, made);
    for (auto _ : state)
    {
        protector.Unprotect(made, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Unprotect16);

void BareEvpEncrypt16(benchmark::State& state)
{
    const unsigned char iv[16] = {};
    // 32 bytes, as many as the 16 UTF-16 characters of kText; the bytes after the literal are
    // zero.
    unsigned char plain[32] = "0123456789abcdef";
    unsigned char out[64];
    for (auto _ : state)
    {
        // Creating and freeing the context inside the loop puts their cost into the floor.
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0, m = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey.data(), iv);
        EVP_EncryptUpdate(ctx, out, &n, plain, 32);
        // With the default padding, 32 bytes in give 48 bytes out, which fits in out.
        EVP_EncryptFinal_ex(ctx, out + n, &m);
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BareEvpEncrypt16);

} // namespace

int main(int argc, char** argv)
{
    return bench::RunAndCompare(argc, argv,
                                {{"protect_16_chars_vs_bare_aes", "Protect16", "BareEvpEncrypt16", "ops/s"},
                                 {"unprotect_16_chars_vs_bare_aes", "Unprotect16", "BareEvpEncrypt16", "ops/s"}});
}
