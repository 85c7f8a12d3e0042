%!test
%! Z = lumprod_run ([1 2 3; 4 5 6], [7 8; 9 10; 11 12]);
%! assert (Z, [58 64; 139 154]);
%! Z = lumprod_run (cat (3, eye (2), 2 * eye (2)), cat (3, [1 2; 3 4], [1 2; 3 4]));
%! assert (Z, cat (3, [1 2; 3 4], [2 4; 6 8]));

## A 2-D operand serves every step of the other, bit for bit as if repeated.
%!test
%! A = [1 2; 3 4]; B = cat (3, [0.1 -0; 3 1e300], [1 1; 1 1], [-2 5; 7 0.3]);
%! assert (num2hex (lumprod_run (A, B)(:)), num2hex (lumprod_run (repmat (A, 1, 1, 3), B)(:)));
%! assert (num2hex (lumprod_run (B, A)(:)), num2hex (lumprod_run (B, repmat (A, 1, 1, 3))(:)));
%! assert (lumprod_run (A, ones (2, 2, 3)), repmat ([3 3; 7 7], 1, 1, 3));
%! assert (size (lumprod_run (A, zeros (2, 2, 0)), 1:3), [2 2 0]);

## Empty operands give Octave's products: sums of nothing are zeros.
%!test
%! assert (lumprod_run (zeros (2, 0), zeros (0, 3)), zeros (2, 3));
%! assert (lumprod_run (zeros (0, 2), ones (2, 3)), zeros (0, 3));
%! assert (lumprod_run (ones (3, 2), zeros (2, 0)), zeros (3, 0));
%! assert (lumprod_run (zeros (2, 0, 4), zeros (0, 3)), zeros (2, 3, 4));

%!error <lumprod_run: nonconformant arguments \(X is 2x2, Y is 3x3\): Y must be 2x3> lumprod_run (ones (2), ones (3))
%!error <lumprod_run: nonconformant arguments \(X is 2x0, Y is 3x3\): Y must be 0x3> lumprod_run (zeros (2, 0), ones (3))
%!error <lumprod_run: nonconformant arguments \(X is 2x2x3, Y is 2x2x2\): each input holds one matrix or the same number> lumprod_run (ones (2, 2, 3), ones (2, 2, 2))
%!error <lumprod_run: Y must be a full real numeric array, not char> lumprod_run (1, "a")
