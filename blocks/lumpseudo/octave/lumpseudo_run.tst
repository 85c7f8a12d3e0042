%!test
%! X = cat (3, [1 2; 3 4; 5 6], [1 0; 0 0; 0 0]);
%! Z = lumpseudo_run (X);
%! assert (size (Z), [2 3 2]);
%! assert (Z(:, :, 1), pinv (X(:, :, 1)), 1e-14);
%! assert (Z(:, :, 2), [1 0 0; 0 0 0]);
%! assert (lumpseudo_run ([1 0; 0 1], Inf), zeros (2));

## [] is the usual tolerance, 1, as pinv (X) has it.
%!test
%! for X = {[1 2; 3 4], [1 2; 2 4], [1 2 3; 4 5 6], [1; 2], ones(3)}
%!   P = lumpseudo_run (X{1});
%!   assert (num2hex (lumpseudo_run (X{1}, [])), num2hex (P));
%!   assert (num2hex (lumpseudo_run (X{1}, 1)), num2hex (P));
%!   assert (P, pinv (X{1}), 1e-13);
%! endfor

## The tolerance scales the cut-off; pinv's is the cut-off itself:
## pinv (X, c) is lumpseudo_run (X, c / (w * max (m, n) * eps)).
%!test
%! X = diag ([1 1e-6 1e-12]);
%! for c = [1e-3 1e-9 1e-13]
%!   assert (lumpseudo_run (X, c / (1 * 3 * eps)), pinv (X, c), 1e-3);
%! endfor
%! text = regexprep (evalc ("help lumpseudo_run"), '\s+', " ");
%! assert (! isempty (strfind (text, "cutoff = ((tol * w) * max (m, n)) * 2^-52")));

## An empty X gives an empty output, as pinv does, n x m by steps (where
## pinv gives 0 x 0 for every empty X).
%!test
%! assert (size (lumpseudo_run ([])), size (pinv ([])));
%! assert (size (lumpseudo_run (zeros (0, 3))), [3 0]);
%! assert (size (lumpseudo_run (zeros (3, 0), 2)), [0 3]);
%! assert (size (lumpseudo_run (zeros (2, 0, 4)), 1:3), [0 2 4]);

%!error <lumpseudo_run: Tolerance must be greater than zero> lumpseudo_run (eye (2), -1)
%!error id=lumblocks:parameter lumpseudo_run (eye (2), 0)
%!error <lumpseudo_run: tol is a struct, which a dialog parameter cannot be> lumpseudo_run (eye (2), struct ())
