## -*- texinfo -*-
## @deftypefn {} {[@var{sizes}, @var{in_widths}, @var{out_widths}, @var{work}] =} lumpseudo (@var{t}, @var{x}, @var{u}, 0, @var{dims}, @var{tol})
## The pseudo-inverse block: for an m-by-n input matrix X it outputs the
## n-by-m pseudo-inverse, inverting only the singular values above the
## cut-off ((tol * w_max) * max (m, n)) * 2^-52, where w_max is the largest
## singular value.
##
## Parameters: @var{dims}, the dimension vector [m n] of the input matrix
## (a flat column-major signal of m*n doubles), and @var{tol}, the
## tolerance, a real number.
##
## Outputs of the size request (flag 0, the only request served here;
## @var{t}, @var{x} and @var{u} are not used):
## @table @var
## @item sizes
## 1x7: continuous states, discrete states, total output width, total input
## width, 0, direct feedthrough, number of sample times.
## @item in_widths
## the width of the input port, m*n.
## @item out_widths
## the width of the output port, n*m.
## @item work
## 1x5: RWork, IWork, PWork, modes, nonsampled zero crossings.
## @end table
##
## @example
## [sizes, in_widths, out_widths, work] = lumpseudo ([], [], [], 0, [3 2], 1e-3)
## @end example
##
## To compute with the block on data, use @code{lumblocks_run}:
## @code{Z = lumblocks_run ("lumpseudo", @{[m n], tol@}, X)},
## or its short form @code{Z = lumpseudo_run (X, tol)}.
##
## @seealso{lumblocks_run, lumpseudo_run, lumfactor, lumprod}
## @end deftypefn
function varargout = lumpseudo (varargin)
  error ("lumpseudo: the MEX file of the block is missing from the package");
endfunction

%!test
%! [sizes, in_widths, out_widths, work] = lumpseudo ([], [], [], 0, [3 2], 1e-3);
%! assert ({sizes, in_widths, out_widths, work}, {[0 0 6 6 0 1 0], 6, 6, [15 2 0 0 0]});

## Only singular values above the cut-off are inverted; an infinite
## tolerance inverts none.
%!test
%! assert (lumblocks_run ("lumpseudo", {[2 2], 1}, [1 0; 0 1e-20]), [1; 0; 0; 0]);
%! assert (lumblocks_run ("lumpseudo", {[2 2], Inf}, [1 0; 0 1]), zeros (4, 1));

%!error <lumpseudo: The parameter must be a real number> lumpseudo ([], [], [], 0, [3 2], 1i)

%!demo
%! ## The least-squares solution of A*x = b through the pseudo-inverse.
%! A = [1 1; 1 2; 1 3; 1 4]; b = [6; 5; 7; 10];
%! Z = reshape (lumblocks_run ("lumpseudo", {[4 2], 1e-10}, A), 2, 4);
%! x = Z * b
%! residual = norm (A' * (A * x - b))
