// The exception that carries an unexpected failure of the filter's own code to the nearest COM
// boundary, which turns it into its HRESULT (or E_FAIL, as that boundary's contract says).
#pragma once

#include "SystemCodes.h"

#include <exception>

class CHResultError : public std::exception
{
public:
    explicit CHResultError(HRESULT result) : m_Result(result) {}

    HRESULT Result() const { return m_Result; }
    const char* what() const noexcept override { return "filter operation failed"; }

private:
    HRESULT m_Result;
};
